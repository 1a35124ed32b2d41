#version 450
// The RDP's primitives arrive in console screen space (1x pixels) already
// multiplied by w, so the GPU clips them; this maps them onto the target.
// The shade and the linear texture coordinates run linearly over the screen,
// as the RDP steps them: they travel multiplied by w beside w itself, both
// interpolated with perspective, and the pixel divides one by the other.
// (Interpolated without perspective, a primitive the GPU has to clip came out
// as zeros on the software device.)

layout(location = 0) in vec4 inPosition;
layout(location = 1) in vec4 inColor;
layout(location = 2) in vec2 inTexCoord;
layout(location = 3) in uint inState;

layout(push_constant) uniform Push {
    vec2 targetSize;  // N64 pixels
    uint flags;
    uint pad;
} push;

layout(location = 0) out vec4 outColorW;
layout(location = 1) out vec2 outTexCoordPersp;
layout(location = 2) out vec2 outTexCoordLinearW;
layout(location = 3) flat out uint outState;
layout(location = 4) flat out vec4 outFlatColor;
layout(location = 5) out float outW;

void main() {
    float w = inPosition.w;
    gl_Position = vec4(inPosition.x * 2.0 / push.targetSize.x - w, inPosition.y * 2.0 / push.targetSize.y - w,
                       inPosition.z, w);
    outColorW = inColor * w;
    outFlatColor = inColor;
    outTexCoordPersp = inTexCoord;
    outTexCoordLinearW = inTexCoord * w;
    outW = w;
    outState = inState;
}
