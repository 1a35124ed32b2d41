#version 450
// Copies a picture scaled with the sampler's filtering: opaque when shown, with
// its alpha when it fills a render target.
layout(location = 0) in vec2 inUV;
layout(location = 0) out vec4 outColor;
layout(set = 0, binding = 0) uniform texture2D picture;
layout(set = 0, binding = 1) uniform sampler pictureSampler;
layout(push_constant) uniform Push { vec2 uvScale; float keepAlpha; float pad; } push;
void main() {
    vec4 c = texture(sampler2D(picture, pictureSampler), inUV * push.uvScale);
    outColor = vec4(c.rgb, push.keepAlpha > 0.5 ? c.a : 1.0);
}
