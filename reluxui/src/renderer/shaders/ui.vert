#version 450
// The UI's geometry: the translation is added to the position, then the
// transform places it; colour and texture coordinate pass on. The transform
// has y up, Vulkan's clip space y down: y is turned over last.
layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec4 inColor;
layout(location = 2) in vec2 inTexCoord;
layout(location = 0) out vec4 outColor;
layout(location = 1) out vec2 outTexCoord;
layout(push_constant) uniform Input { mat4 transform; vec2 translation; } gInput;
void main() {
    gl_Position = gInput.transform * vec4(inPosition + gInput.translation, 0.0, 1.0);
    gl_Position.y = -gl_Position.y;
    outColor = inColor;
    outTexCoord = inTexCoord;
}
