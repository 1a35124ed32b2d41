#version 450
// The RDP's primitives arrive in console screen space (1x pixels) already
// multiplied by w, so the GPU clips them; this maps them onto the target.

layout(location = 0) in vec4 inPosition;
layout(location = 1) in vec4 inColor;
layout(location = 2) in vec2 inTexCoord;
layout(location = 3) in uint inState;

layout(push_constant) uniform Push {
    vec2 targetSize;  // N64 pixels
    uint flags;
    uint pad;
} push;

layout(location = 0) noperspective out vec4 outColor;
layout(location = 1) out vec2 outTexCoordPersp;
layout(location = 2) noperspective out vec2 outTexCoordLinear;
layout(location = 3) flat out uint outState;
layout(location = 4) flat out vec4 outFlatColor;

void main() {
    float w = inPosition.w;
    gl_Position = vec4(inPosition.x * 2.0 / push.targetSize.x - w, inPosition.y * 2.0 / push.targetSize.y - w,
                       inPosition.z, w);
    outColor = inColor;
    outFlatColor = inColor;
    outTexCoordPersp = inTexCoord;
    outTexCoordLinear = inTexCoord;
    outState = inState;
}
