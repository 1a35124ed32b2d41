/* Floating-point arithmetic, comparisons and conversions. */

__attribute__((noipa)) float scale(float a, float b) { return a * b + 1.5f; }

/* Both arms subtract the smaller from the larger, so (2, 5) and (5, 2) each give 3. */
__attribute__((noipa)) double pick_difference(double a, double b) { return a < b ? b - a : a - b; }

__attribute__((noipa)) int truncate_float(float a) { return (int)a; }

__attribute__((noipa)) float from_int(int a) { return (float)a / 4.0f; }
