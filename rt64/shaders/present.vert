#version 450
// A triangle that covers the whole viewport; the viewport places the picture.
layout(location = 0) out vec2 outUV;
void main() {
    vec2 uv = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2));
    outUV = uv;
    gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
}
