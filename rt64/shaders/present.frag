#version 450
// Shows the VI's framebuffer: its picture scaled with the sampler's filtering, opaque.
layout(location = 0) in vec2 inUV;
layout(location = 0) out vec4 outColor;
layout(set = 0, binding = 0) uniform texture2D picture;
layout(set = 0, binding = 1) uniform sampler pictureSampler;
layout(push_constant) uniform Push { vec2 uvScale; vec2 pad; } push;
void main() {
    outColor = vec4(texture(sampler2D(picture, pictureSampler), inUV * push.uvScale).rgb, 1.0);
}
