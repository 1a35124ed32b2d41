/* A second, plain C implementation of the course geometry (surface walk and
 * scan, ground height and type, wall pushes and resolvers, progress and the
 * target ahead), built for big-endian MIPS32 and run under qemu-mips. The mesh
 * is held as the game's byte image; each input line is one command with
 * hexadecimal operands and gives exactly one output line. The console's 64-bit
 * division helper is written out with its answers for a zero divisor and for
 * the most negative value over -1. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Runs a command loop over static state: tsin loads the sine table and mesh loads the course, and
   the geometry commands that follow work on whatever was loaded last. A point is located by
   walking neighbour links, its ground is read from the polygons of the surface found, and the wall
   code pushes a circle back inside through a shared scratch of point, edge and resolved position.
   The helpers wrap sums to 32 or 64 bits and divide toward zero, and results are printed as raw
   hexadecimal words, so a difference of a single unit shows. */
static char line[1 << 20];
/* Big-endian image: a vertex count, 6-byte vertices, a polygon count, 8-byte polygons, two more
   bytes, then 28-byte surfaces. A full buffer takes 524288 hex digits, half of the line buffer. */
static uint8_t mesh[1 << 18];
/* Byte offsets into the mesh, recomputed whenever a mesh is loaded. */
static uint32_t vertex_at, polygon_at, surface_at;
static int16_t sine_table[4096];
static int32_t course_id, last_surface, finish_surface, reversed_first, reversed_last;
static int32_t finish_target_x, finish_target_z;

/* The scratch of the pushes: point, edge, resolved position (x and z). */
static int32_t point_x, point_z, edge_x, edge_z, resolved_x, resolved_z;
/* Left behind by project() for target(), which must use them before it projects onto another
   surface. */
static int32_t query_sine, query_cosine;

/* Continues the strtok scan that main() began on the current line, so it works only after main()
   has taken the command word. A missing operand ends the program with status 2. */
static char* next_token(void) {
    char* token = strtok(NULL, " \n");
    if (!token) {
        fprintf(stderr, "missing operand\n");
        exit(2);
    }
    return token;
}
/* Parsed as unsigned first, so that negative values arrive as their bit pattern: fff40000 becomes
   -0xC0000. */
static int32_t s32_arg(void) { return (int32_t)(uint32_t)strtoul(next_token(), NULL, 16); }

static void bytes_arg(uint8_t* out, uint32_t* size) {
    const char* text = next_token();
    uint32_t n = (uint32_t)strlen(text) / 2;
    for (uint32_t k = 0; k < n; k++) {
        char pair[3] = {text[2 * k], text[2 * k + 1], 0};
        out[k] = (uint8_t)strtoul(pair, NULL, 16);
    }
    *size = n;
}

static int16_t rd16(uint32_t offset) { return (int16_t)(uint16_t)((mesh[offset] << 8) | mesh[offset + 1]); }
static uint16_t ru16(uint32_t offset) { return (uint16_t)((mesh[offset] << 8) | mesh[offset + 1]); }

/* These add and subtract as unsigned because signed overflow is undefined in C: 0x7FFFFFFF + 1
   must give 0x80000000. */
static int32_t add32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
static int32_t sub32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
static int32_t neg32(int32_t a) { return (int32_t)(0u - (uint32_t)a); }
/* One stored unit is 2.0 in 16.16, hence the shift by 17: a stored 3 becomes 0x60000, or 6.0. */
static int32_t world(int16_t v) { return (int32_t)((uint32_t)(int32_t)v << 17); }
static int64_t mul(int32_t a, int32_t b) { return (int64_t)a * (int64_t)b; }
static int64_t add64(int64_t a, int64_t b) { return (int64_t)((uint64_t)a + (uint64_t)b); }
static int64_t sub64(int64_t a, int64_t b) { return (int64_t)((uint64_t)a - (uint64_t)b); }
static int64_t div64(int64_t n, int64_t d) {
    if (d == 0)
        return n < 0 ? 1 : -1;
    /* Dividing the most negative value by -1 overflows in C; the unsigned negation returns that
       value unchanged. */
    if (d == -1)
        return (int64_t)(0u - (uint64_t)n);
    return n / d;
}
static int32_t lo(int64_t v) { return (int32_t)(uint32_t)(uint64_t)v; }
/* Takes out the 4096 scale of sines and unit vectors. A division, not a shift, because it rounds
   toward zero: -1 gives 0 where a shift would give -1. */
static int32_t over4096(int64_t v) { return lo(div64(v, 4096)); }

/* Finds the root digit by digit, rounded down. For 10, bit starts at 4 and leaves a remainder of 6
   with root 4; bit 1 then fits as 6 >= 5, and the root ends at 3. */
static uint32_t isqrt64(uint64_t v) {
    uint64_t root = 0, bit = (uint64_t)1 << 62;
    while (bit > v)
        bit >>= 2;
    while (bit) {
        if (v >= root + bit) {
            v -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return (uint32_t)root;
}

static int16_t sine(int32_t angle) {
    /* 4096 steps make a full turn, and the mask also folds negative angles into range. */
    uint32_t a = (uint32_t)angle & 4095;
    /* The peaks are written out because a 16-bit entry shifted right by 3 reaches at most 4095,
       never a full 1.0. */
    if (a == 1024)
        return 4096;
    if (a == 3072)
        return -4096;
    return (int16_t)(sine_table[a] >> 3);
}
static int16_t cosine(int32_t angle) { return sine(angle + 1024); }

/* ---- the mesh ---- */

typedef struct {
    int32_t x, z;
} Pt;

/* Fields of a surface record, by byte offset: neighbour links at 0, 2, 4 and 6, corner vertices a,
   b, c, d at 8 to 14, the progress origin's vertex at 0x10 and its angle at 0x12, the polygon
   range at 0x14 and 0x16, corner flags at 0x1A. */
static uint32_t surface(int32_t s) { return surface_at + 28u * (uint32_t)s; }
static Pt vertex(int32_t index) {
    uint32_t v = vertex_at + 6u * (uint32_t)index;
    Pt p = {world(rd16(v)), world(rd16(v + 4))};
    return p;
}
static Pt corner(uint32_t s, uint32_t field) { return vertex(rd16(s + field)); }

/* The sign of the cross product tells the side. For an edge from (0,0) to (2,0), the point (1,1)
   gives 2 and is inside, while (1,-1) gives -2. A point on the edge gives 0 and counts as inside,
   so surfaces that share an edge both contain it. */
static int outside(Pt s, Pt e, Pt p) {
    int64_t cross = sub64(mul(sub32(e.x, s.x), sub32(p.z, s.z)), mul(sub32(e.z, s.z), sub32(p.x, s.x)));
    return cross < 0;
}

static int32_t walk(int32_t hint, Pt p) {
    /* Caps the walk so that links forming a loop cannot hang it: three surfaces allow 12 moves. */
    int64_t limit = 4 * ((int64_t)last_surface + 1), moves = 0;
    int32_t current = hint;
    for (;;) {
        uint32_t s = surface(current);
        Pt a = corner(s, 8), b = corner(s, 10), c = corner(s, 12), d = corner(s, 14);
        int32_t next = -1;
        /* The links are tried in the order 0, 2, 6, 4, and the first crossed edge with a neighbour
           wins, so the order decides the path near corners. A crossed edge with a negative link is
           passed over, so a point beyond a wall keeps the last surface reached even though it lies
           outside it. */
        if (outside(b, a, p) && rd16(s + 0) >= 0)
            next = rd16(s + 0);
        else if (outside(c, d, p) && rd16(s + 2) >= 0)
            next = rd16(s + 2);
        else if (outside(a, c, p) && rd16(s + 6) >= 0)
            next = rd16(s + 6);
        else if (outside(d, b, p) && rd16(s + 4) >= 0)
            next = rd16(s + 4);
        if (next < 0 || moves >= limit)
            return current;
        moves++;
        current = next;
    }
}

/* Ignores the links and returns the lowest-numbered surface that contains the point. A miss also
   returns 0, so the caller cannot tell it from a hit on surface 0. */
static int32_t scan(Pt p) {
    for (int32_t i = 0; i <= last_surface; i++) {
        uint32_t s = surface(i);
        Pt a = corner(s, 8), b = corner(s, 10), c = corner(s, 12), d = corner(s, 14);
        if (!outside(b, a, p) && !outside(c, d, p) && !outside(a, c, p) && !outside(d, b, p))
            return i;
    }
    return 0;
}

static int32_t triangle(int32_t s, Pt p) {
    uint32_t r = surface(s);
    /* The range is half open, and the first polygon that accepts the point wins. */
    for (uint32_t t = ru16(r + 0x14); t < ru16(r + 0x16); t++) {
        uint32_t poly = polygon_at + 8 * t;
        Pt v0 = vertex(ru16(poly)), v1 = vertex(ru16(poly + 2)), v2 = vertex(ru16(poly + 4));
        /* Edge v0-v1 is tested only when byte 7 is zero, v1-v2 is tested for each polygon, and
           v2-v0 is not tested at all. */
        if (mesh[poly + 7] == 0 && outside(v0, v1, p))
            continue;
        if (outside(v1, v2, p))
            continue;
        return (int32_t)t;
    }
    return -1;
}

static int32_t height(int32_t s, Pt p) {
    int32_t t = triangle(s, p);
    /* Without a polygon under the point the height is -16384.0 in 16.16. */
    if (t < 0)
        return -0x40000000;
    uint32_t poly = polygon_at + 8 * (uint32_t)t;
    uint32_t v0 = vertex_at + 6u * ru16(poly), v1 = vertex_at + 6u * ru16(poly + 2),
             v2 = vertex_at + 6u * ru16(poly + 4);
    int16_t e1x = (int16_t)(rd16(v1) - rd16(v0)), e1y = (int16_t)(rd16(v1 + 2) - rd16(v0 + 2)),
            e1z = (int16_t)(rd16(v1 + 4) - rd16(v0 + 4));
    int16_t e2x = (int16_t)(rd16(v2) - rd16(v0)), e2y = (int16_t)(rd16(v2 + 2) - rd16(v0 + 2)),
            e2z = (int16_t)(rd16(v2 + 4) - rd16(v0 + 4));
    /* Each product of two 16-bit edges fits in 32 bits, but the difference of two may not, so it
       is taken unsigned. */
    int32_t nx = (int32_t)((uint32_t)(e1z * e2y) - (uint32_t)(e1y * e2z));
    int32_t ny = (int32_t)((uint32_t)(e1x * e2z) - (uint32_t)(e1z * e2x));
    int32_t nz = (int32_t)((uint32_t)(e1y * e2x) - (uint32_t)(e1x * e2y));
    int32_t dx = sub32(p.x, world(rd16(v0))), dz = sub32(p.z, world(rd16(v0 + 4)));
    /* Solves the triangle's plane for the height over v0. With edges (0,0,10) and (10,5,0) in x,
       y, z, nx is 50, ny -100 and nz 0; a dx of 4.0 gives -200.0 / -100 = 2.0, the rise of a
       5-in-10 slope. */
    int64_t numerator = sub64(sub64(0, mul(nx, dx)), mul(nz, dz));
    return add32(world(rd16(v0 + 2)), lo(div64(numerator, ny)));
}

static int32_t type(int32_t s, Pt p) {
    int32_t t = triangle(s, p);
    return t < 0 ? 0 : (int8_t)mesh[polygon_at + 8 * (uint32_t)t + 6];
}

/* ---- walls ---- */

static int direction(int32_t* nx, int32_t* nz) {
    /* Scales the edge to length 4096: an edge (3,4) has length 5 and gives nx 2457 and nz 3276,
       both cut toward zero. An edge of length zero returns 0 and leaves the outputs unset, so
       callers must stop there. */
    int32_t len = (int32_t)isqrt64((uint64_t)add64(mul(edge_x, edge_x), mul(edge_z, edge_z)));
    if (len == 0)
        return 0;
    *nz = lo(div64(mul(edge_z, 4096), len));
    *nx = lo(div64(mul(edge_x, 4096), len));
    return 1;
}

static void reflect(int32_t nx, int32_t nz, int32_t* v) {
    /* Splits the velocity into a part along the edge and a part across it, turns the across part
       to the negative, inner side and rotates back. Along an edge with nx 4096 and nz 0, (3,5)
       becomes (3,-5), while (3,-5) stays as it is. */
    int32_t a = over4096(add64(mul(nx, v[0]), mul(nz, v[1])));
    int32_t c = over4096(add64(mul(neg32(nz), v[0]), mul(nx, v[1])));
    int32_t w = c <= 0 ? c : neg32(c);
    v[0] = over4096(sub64(mul(nx, a), mul(nz, w)));
    v[1] = over4096(add64(mul(nz, a), mul(nx, w)));
}

static void move_by(int32_t nx, int32_t nz, int32_t d, int32_t radius) {
    /* Moves the position across the edge until its signed distance is exactly -radius: with radius
       10 and d = -4 the step is -6. The step also overwrites edge_z, so the edge has to be set
       again before the next wall. */
    int32_t p = sub32(neg32(radius), d);
    edge_z = p;
    resolved_x = add32(resolved_x, over4096(mul(neg32(nz), p)));
    resolved_z = add32(resolved_z, over4096(mul(nx, p)));
}

static void push(int32_t radius, int32_t* v) {
    int32_t nx, nz;
    if (!direction(&nx, &nz))
        return;
    int32_t d = over4096(add64(mul(neg32(nz), point_x), mul(nx, point_z)));
    /* The distance replaces point_z even when no push follows, and the push command prints it. The
       edge acts as an endless line here; its ends are not checked. */
    point_z = d;
    if (d <= neg32(radius))
        return;
    if (v)
        reflect(nx, nz, v);
    move_by(nx, nz, d, radius);
}

/* Measures from the resolved position, not the starting one, so each wall sees the pushes made by
   the walls before it. */
static void set_edge(Pt s, Pt e) {
    edge_x = sub32(e.x, s.x);
    edge_z = sub32(e.z, s.z);
    point_x = sub32(resolved_x, s.x);
    point_z = sub32(resolved_z, s.z);
}

static void round_corner(Pt k, int32_t radius) {
    int32_t dx = sub32(resolved_x, k.x), dz = sub32(resolved_z, k.z);
    int32_t dist = (int32_t)isqrt64((uint64_t)add64(mul(dx, dx), mul(dz, dz)));
    /* At distance zero there is no direction to push in, so the position stays. Otherwise an
       offset of (3,4) with radius 10 is stretched to (6,8), and the velocity is not touched. */
    if (dist >= radius || dist == 0)
        return;
    resolved_x = add32(k.x, lo(div64(mul(dx, radius), dist)));
    resolved_z = add32(k.z, lo(div64(mul(dz, radius), dist)));
}

static void side(Pt s, Pt e, uint16_t flags, uint16_t start_bit, uint16_t end_bit, int32_t radius, int32_t* v) {
    int32_t nx, nz;
    set_edge(s, e);
    if (!direction(&nx, &nz))
        return;
    int32_t along = over4096(add64(mul(nx, point_x), mul(nz, point_z)));
    int32_t d = over4096(add64(mul(neg32(nz), point_x), mul(nx, point_z)));
    int32_t span = over4096(add64(mul(nx, edge_x), mul(nz, edge_z)));
    /* Past a flagged end the wall acts as a round corner, even if the circle turns out not to
       reach it. Past an end without its flag, the straight push still applies. */
    if ((flags & start_bit) && along < 0) {
        round_corner(s, radius);
    } else if ((flags & end_bit) && along > span) {
        round_corner(e, radius);
    } else if (d > neg32(radius)) {
        if (v)
            reflect(nx, nz, v);
        move_by(nx, nz, d, radius);
    }
}

/* by_kind: links equal to -kind (negated as a byte) are walls; otherwise every
 * negative link is. */
static int wall(int16_t link, int by_kind, int32_t kind) {
    return by_kind ? link == (int8_t)(uint8_t)(0u - (uint8_t)kind) : link < 0;
}

static void resolve(int32_t s, int32_t x, int32_t z, int32_t radius, int by_kind, int32_t kind, int32_t* v,
                    int32_t* delta) {
    uint32_t r = surface(s);
    Pt a = corner(r, 8), b = corner(r, 10), c = corner(r, 12), d = corner(r, 14);
    /* Bits 1, 2, 4 and 8 mark corners a, b, c and d as round; only the walls of links 4 and 6 use
       them. */
    uint16_t flags = ru16(r + 0x1A);
    resolved_x = x;
    resolved_z = z;
    if (wall(rd16(r + 0), by_kind, kind)) {
        /* The edges run opposite to those in walk(), so the inside is now the negative side, as
           the pushes expect. */
        set_edge(a, b);
        push(radius, v);
    }
    if (wall(rd16(r + 2), by_kind, kind)) {
        set_edge(d, c);
        push(radius, v);
    }
    if (wall(rd16(r + 4), by_kind, kind))
        side(b, d, flags, 2, 8, radius, v);
    if (wall(rd16(r + 6), by_kind, kind))
        side(c, a, flags, 4, 1, radius, v);
    delta[0] = sub32(resolved_x, x);
    delta[1] = sub32(resolved_z, z);
}

/* ---- progress ---- */

static int32_t project(int32_t s, Pt p) {
    uint32_t r = surface(s);
    Pt o = corner(r, 0x10);
    query_sine = sine(rd16(r + 0x12));
    query_cosine = cosine(rd16(r + 0x12));
    /* The point's offset from the surface's origin, measured along the direction of its angle:
       with sine 0 and cosine 4096 it is just p.z - o.z. */
    return over4096(add64(mul(neg32(query_sine), sub32(p.x, o.x)), mul(query_cosine, sub32(p.z, o.z))));
}

static void target(int32_t s, Pt p, int32_t lane, int32_t* out) {
    if (s == finish_surface) {
        out[0] = finish_target_x;
        out[1] = finish_target_z;
        return;
    }
    Pt o = corner(surface(s), 0x10);
    int32_t progress = project(s, p);
    int reversed = (reversed_first <= s && s <= reversed_last) || (course_id == 3 && (s == 285 || s == 286));
    /* Progress falls in the normal direction of travel, so 192.0 ahead is a subtraction; on
       reversed surfaces it is an addition. */
    int32_t ahead = reversed ? add32(progress, 0xC00000) : sub32(progress, 0xC00000);
    Pt q = {add32(o.x, over4096(mul(neg32(query_sine), ahead))), add32(o.z, over4096(mul(query_cosine, ahead)))};
    /* The point ahead may lie on another surface with its own origin and angle, so it is located
       and projected again, and the lane offset is then laid across that surface's direction. */
    int32_t n = walk(s, q);
    int32_t along = project(n, q);
    Pt o2 = corner(surface(n), 0x10);
    out[0] = add32(o2.x, over4096(sub64(mul(query_cosine, lane), mul(query_sine, along))));
    out[1] = add32(o2.z, over4096(add64(mul(query_sine, lane), mul(query_cosine, along))));
}

int main(void) {
    while (fgets(line, sizeof line, stdin)) {
        char* op = strtok(line, " \n");
        if (!op)
            continue;
        if (!strcmp(op, "tsin")) {
            static uint8_t bytes[8192];
            uint32_t n;
            bytes_arg(bytes, &n);
            for (int i = 0; i < 4096; i++)
                sine_table[i] = (int16_t)(uint16_t)((bytes[2 * i] << 8) | bytes[2 * i + 1]);
            printf("ok\n");
        } else if (!strcmp(op, "mesh")) {
            uint32_t n;
            course_id = s32_arg();
            last_surface = s32_arg();
            finish_surface = s32_arg();
            reversed_first = s32_arg();
            reversed_last = s32_arg();
            finish_target_x = s32_arg();
            finish_target_z = s32_arg();
            bytes_arg(mesh, &n);
            /* The offsets depend on counts inside the image, so the bytes are read first. With 4
               vertices and 2 polygons, polygon_at is 2 + 24 + 2 = 28 and surface_at is 28 + 16 + 2
               = 46. */
            vertex_at = 2;
            polygon_at = 2 + 6u * ru16(0) + 2;
            surface_at = polygon_at + 8u * ru16(polygon_at - 2) + 2;
            printf("ok\n");
        } else if (!strcmp(op, "walk")) {
            int32_t h = s32_arg();
            Pt p = {s32_arg(), s32_arg()};
            printf("%x\n", (unsigned)walk(h, p));
        } else if (!strcmp(op, "scan")) {
            Pt p = {s32_arg(), s32_arg()};
            printf("%x\n", (unsigned)scan(p));
        } else if (!strcmp(op, "ground")) {
            int32_t s = s32_arg();
            Pt p = {s32_arg(), s32_arg()};
            printf("%x %x\n", (unsigned)height(s, p), (unsigned)type(s, p));
        } else if (!strcmp(op, "push")) {
            int32_t radius = s32_arg(), with_velocity = s32_arg();
            int32_t v[2];
            edge_x = s32_arg();
            edge_z = s32_arg();
            point_x = s32_arg();
            point_z = s32_arg();
            resolved_x = s32_arg();
            resolved_z = s32_arg();
            v[0] = s32_arg();
            v[1] = s32_arg();
            push(radius, with_velocity ? v : NULL);
            printf("%x %x %x %x %x %x %x %x\n", (unsigned)edge_x, (unsigned)edge_z, (unsigned)point_x,
                   (unsigned)point_z, (unsigned)resolved_x, (unsigned)resolved_z, (unsigned)v[0], (unsigned)v[1]);
        } else if (!strcmp(op, "resolve")) {
            /* variant: 0 plain, 1 velocity, 2 by kind */
            int32_t variant = s32_arg(), s = s32_arg(), x = s32_arg(), z = s32_arg(), radius = s32_arg();
            int32_t kind = s32_arg();
            int32_t v[2], delta[2];
            v[0] = s32_arg();
            v[1] = s32_arg();
            /* The velocity is read and printed for each variant, but variant 0 passes NULL and so
               prints it back unchanged. */
            resolve(s, x, z, radius, variant == 2, kind, variant == 0 ? NULL : v, delta);
            printf("%x %x %x %x\n", (unsigned)delta[0], (unsigned)delta[1], (unsigned)v[0], (unsigned)v[1]);
        } else if (!strcmp(op, "project")) {
            int32_t s = s32_arg();
            Pt p = {s32_arg(), s32_arg()};
            int32_t value = project(s, p);
            printf("%x %x %x\n", (unsigned)value, (unsigned)query_sine, (unsigned)query_cosine);
        } else if (!strcmp(op, "target")) {
            int32_t s = s32_arg();
            Pt p = {s32_arg(), s32_arg()};
            int32_t out[2];
            /* Line 0 of racer 0: the fixed lane of course 7, elsewhere the
             * zero lanes of the test meshes. */
            target(s, p, course_id == 7 ? -0xC0000 : 0, out);
            printf("%x %x\n", (unsigned)out[0], (unsigned)out[1]);
        } else if (!strcmp(op, "drive")) {
            /* frames, surface, x, z, vx, vz, radius: each frame the body moves by
             * its velocity, is located from its last surface, and is held inside
             * the walls of kind 1 with its velocity reflected. */
            int32_t frames = s32_arg(), s = s32_arg(), x = s32_arg(), z = s32_arg();
            int32_t v[2], delta[2];
            v[0] = s32_arg();
            v[1] = s32_arg();
            int32_t radius = s32_arg();
            /* The FNV-1a start value and, below, its prime, applied to whole 32-bit words. Folding
               in each frame lets a single output word reveal a difference that later frames would
               hide. */
            uint32_t digest = 2166136261u;
            for (int32_t f = 0; f < frames; f++) {
                x = add32(x, v[0]);
                z = add32(z, v[1]);
                Pt p = {x, z};
                s = walk(s, p);
                resolve(s, x, z, radius, 1, 1, v, delta);
                x = add32(x, delta[0]);
                z = add32(z, delta[1]);
                Pt q = {x, z};
                /* The push may have moved the body over an edge, so it is located again before the
                   height is read and the next frame starts. */
                s = walk(s, q);
                uint32_t words[5] = {(uint32_t)s, (uint32_t)x, (uint32_t)z, (uint32_t)height(s, q), (uint32_t)v[0]};
                for (int k = 0; k < 5; k++)
                    digest = (digest ^ words[k]) * 16777619u;
            }
            printf("%x %x %x %x %x %x\n", (unsigned)s, (unsigned)x, (unsigned)z, (unsigned)v[0], (unsigned)v[1],
                   (unsigned)digest);
        } else {
            fprintf(stderr, "unknown command %s\n", op);
            return 2;
        }
    }
    return 0;
}
