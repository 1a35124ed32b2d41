#version 450
// Copies a picture scaled with the sampler's filtering: opaque when shown, with
// its alpha when it fills a render target. With downsample n > 1 it averages
// the n x n block of source texels under the output pixel instead (a picture
// drawn at n times the size it is shown at).
layout(location = 0) in vec2 inUV;
layout(location = 0) out vec4 outColor;
layout(set = 0, binding = 0) uniform texture2D picture;
layout(set = 0, binding = 1) uniform sampler pictureSampler;
layout(push_constant) uniform Push { vec2 uvScale; float keepAlpha; float downsample; } push;
void main() {
    vec2 uv = inUV * push.uvScale;
    vec4 c;
    int n = int(push.downsample);
    if (n > 1) {
        ivec2 size = textureSize(sampler2D(picture, pictureSampler), 0);
        ivec2 base = ivec2(floor(uv * vec2(size) / float(n))) * n;
        c = vec4(0.0);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                c += texelFetch(sampler2D(picture, pictureSampler), clamp(base + ivec2(x, y), ivec2(0), size - 1), 0);
        c /= float(n * n);
    } else {
        c = texture(sampler2D(picture, pictureSampler), uv);
    }
    outColor = vec4(c.rgb, push.keepAlpha > 0.5 ? c.a : 1.0);
}
