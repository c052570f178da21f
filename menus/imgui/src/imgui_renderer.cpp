/*
 * Draws Dear ImGui's output through the Gleam render interface, passing textures, vertices and
 * indices through a mapped upload buffer. A frame runs start, then texture uploads and render,
 * then end; start supplies the command list the calls between depend on, and end drops it. Where
 * the device offers 8 samples, drawing goes to an offscreen multisampled target, which end
 * resolves and composites onto the caller's framebuffer; otherwise draws land on the framebuffer
 * the caller has bound. Buffers replaced and textures released mid-frame wait in stale lists until
 * the next start, because commands already recorded may still refer to them.
 */
#include "kilnui/imgui_renderer.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "gleam_shader_blobs.hpp"
#include "kilnui/tga_image.hpp"

namespace kilnui {

using namespace Gleam;

namespace {

// Both pipelines and the offscreen targets are built for this format, so the framebuffer handed to
// end has to match it.
constexpr RenderFormat target_format = RenderFormat::B8G8R8A8_UNORM;

// The vertex shader's push constants: a column-major 4x4 transform, then a translation.
struct InterfaceConstants {
    float transform[16];
    float translation[2];
};
// 64 bytes of matrix and 8 of translation, with no padding: the struct is pushed as raw bytes and
// the pipeline layout declares a range of this size.
static_assert(sizeof(InterfaceConstants) == 72);
static_assert(sizeof(ImDrawVert) == 20 && offsetof(ImDrawVert, pos) == 0 && offsetof(ImDrawVert, uv) == 8 && offsetof(ImDrawVert, col) == 16);
// bind_draw_state binds the index buffer as R16_UINT, so a build with 32-bit indices would have
// each one read as two.
static_assert(sizeof(ImDrawIdx) == 2, "ImGui's indices are 16-bit here");

// The vertex of the compositing triangle. It goes through the same input slot and elements as
// ImGui's vertices, so its members must keep ImDrawVert's offsets (0, 8 and 16); the assertion
// below compares the sizes alone.
struct ScreenVertex {
    float position[2];
    float texcoord[2];
    uint8_t color[4];
};
static_assert(sizeof(ScreenVertex) == sizeof(ImDrawVert));

InterfaceConstants identity_constants() {
    InterfaceConstants constants = {};
    // In a 4x4 array the diagonal lies at 0, 5, 10 and 15, hence the step of 5. The translation
    // stays zero, so positions already in clip space pass through unchanged.
    for (int i = 0; i < 4; i++) constants.transform[i * 5] = 1.0f;
    return constants;
}

// x' = 2 (x - left) / width - 1, y' = 1 - 2 (y - top) / height; the shader flips Y for Vulkan.
InterfaceConstants projection(float left, float top, float width, float height) {
    // The translation is added before the matrix scales, which is why it holds plain display
    // units. With left 100 and width 800, x = 500 becomes 400, then 2 * 400 / 800 - 1 = 0, the
    // centre. Width and height must not be zero; render refuses such draw data beforehand.
    InterfaceConstants constants = {};
    constants.transform[0] = 2.0f / width;
    constants.transform[5] = -2.0f / height;
    constants.transform[10] = 0.0001f;
    constants.transform[12] = -1.0f;
    constants.transform[13] = 1.0f;
    constants.transform[14] = -0.0f;
    constants.transform[15] = 1.0f;
    constants.translation[0] = -left;
    constants.translation[1] = -top;
    return constants;
}

// The second and third numbers pair each element with a shader location: colour is location 1 and
// texcoord location 2, although in memory the texcoord comes first. The offsets are taken from
// ImDrawVert, so the order of this table does not matter to them.
const RenderInputElement input_elements[] = {
    {"POSITION", 0, 0, RenderFormat::R32G32_FLOAT, 0, offsetof(ImDrawVert, pos)},
    {"COLOR", 0, 1, RenderFormat::R8G8B8A8_UNORM, 0, offsetof(ImDrawVert, col)},
    {"TEXCOORD", 0, 2, RenderFormat::R32G32_FLOAT, 0, offsetof(ImDrawVert, uv)},
};

} // namespace

// Rounds a row's byte count up to a multiple of 256 for the upload buffer. A row of 100 pixels is
// 400 bytes: the remainder is 144, the padding 112 and the padded width 512. A row of 256 bytes
// gets no padding.
void calculate_texture_row_width_padding(uint32_t row_width, uint32_t& padded_width, uint32_t& padding) {
    const uint32_t remainder = row_width % 256;
    padding = remainder != 0 ? 256 - remainder : 0;
    padded_width = row_width + padding;
}

// Creates every object that does not depend on the window's size; the offscreen targets wait for
// start, which knows it. Failures do not throw: they leave valid false, and start and render then
// do no drawing work.
ImGuiRenderInterface::ImGuiRenderInterface(const UIRenderContext& context) : context(context) {
    RenderDevice* device = context.device;
    input_slot = RenderInputSlot{0, sizeof(ImDrawVert), RenderInputSlotClassification::PER_VERTEX_DATA};
    // Without 8-sample support the default count stays, and the offscreen target, its pipeline and
    // the compositing triangle are not made.
    if ((device->getSampleCountsSupported(target_format) & RenderSampleCount::COUNT_8) != 0) {
        multisampling.sampleCount = 8;
    }
    // Left unmapped here: start maps the buffer for each frame and end unmaps it.
    resize_upload_buffer(initial_upload_size, false);
    resize_vertex_buffer(initial_vertex_size);
    resize_index_buffer(initial_index_size);

    RenderSamplerDesc sampler_desc;
    sampler_desc.minFilter = RenderFilter::LINEAR;
    sampler_desc.magFilter = RenderFilter::LINEAR;
    sampler_desc.mipmapMode = RenderMipmapMode::LINEAR;
    sampler_desc.addressU = sampler_desc.addressV = sampler_desc.addressW = RenderTextureAddressMode::CLAMP;
    sampler_desc.maxAnisotropy = 16;
    sampler_desc.anisotropyEnabled = false;
    sampler_desc.comparisonEnabled = false;
    sampler_desc.borderColor = RenderBorderColor::OPAQUE_BLACK;
    linear_sampler = device->createSampler(sampler_desc);

    const RenderShaderFormat format = context.interface->getCapabilities().shaderFormat;
    const void* vs_blob = nullptr;
    const void* ps_blob = nullptr;
    uint64_t vs_size = 0;
    uint64_t ps_size = 0;
    if (format == RenderShaderFormat::SPIRV) {
        vs_blob = InterfaceVSBlobSPIRV;
        vs_size = InterfaceVSBlobSPIRVSize;
        ps_blob = InterfacePSBlobSPIRV;
        ps_size = InterfacePSBlobSPIRVSize;
    } else if (format == RenderShaderFormat::METAL) {
        vs_blob = InterfaceVSBlobMSL;
        vs_size = InterfaceVSBlobMSLSize;
        ps_blob = InterfacePSBlobMSL;
        ps_size = InterfacePSBlobMSLSize;
    }
    vertex_shader = device->createShader(vs_blob, vs_size, "VSMain", format);
    pixel_shader = device->createShader(ps_blob, ps_size, "PSMain", format);

    // The sampler set is added to the pipeline layout first and so is set 0, bound once per draw
    // state; the texture set is set 1, bound again for each draw. The bindings 1, 2 and 3 do not
    // overlap between the two sets.
    sampler_set_builder.begin();
    sampler_set_builder.addImmutableSampler(1, linear_sampler.get());
    sampler_set_builder.addConstantBuffer(3);
    sampler_set_builder.end();
    sampler_set = sampler_set_builder.create(device);

    // This builder is kept after the layout is made, because create_texture makes one descriptor
    // set from it for each texture.
    texture_set_builder.begin();
    texture_descriptor_index = texture_set_builder.addTexture(2);
    texture_set_builder.end();

    RenderPipelineLayoutBuilder layout_builder;
    layout_builder.begin();
    layout_builder.addPushConstant(0, 0, sizeof(InterfaceConstants), RenderShaderStageFlag::VERTEX);
    layout_builder.addDescriptorSet(sampler_set_builder);
    layout_builder.addDescriptorSet(texture_set_builder);
    layout_builder.end();
    pipeline_layout = device->createPipelineLayout(layout_builder.layoutDesc);

    RenderGraphicsPipelineDesc pipeline_desc;
    pipeline_desc.pipelineLayout = pipeline_layout.get();
    pipeline_desc.vertexShader = vertex_shader.get();
    pipeline_desc.pixelShader = pixel_shader.get();
    pipeline_desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    pipeline_desc.cullMode = RenderCullMode::NONE;
    pipeline_desc.renderTargetFormat[0] = target_format;
    pipeline_desc.renderTargetCount = 1;
    RenderBlendDesc& blend = pipeline_desc.renderTargetBlend[0];
    blend.blendEnabled = true;
    blend.srcBlend = RenderBlend::SRC_ALPHA;
    blend.dstBlend = RenderBlend::INV_SRC_ALPHA;
    blend.blendOp = RenderBlendOperation::ADD;
    // Alpha accumulates as coverage instead of being multiplied by itself. Two layers of alpha 0.5
    // over a clear target give 0.5 + 0.5 * 0.5 = 0.75, the value the later compositing needs in
    // order to weigh the background.
    blend.srcBlendAlpha = RenderBlend::ONE;
    blend.dstBlendAlpha = RenderBlend::INV_SRC_ALPHA;
    blend.blendOpAlpha = RenderBlendOperation::ADD;
    blend.renderTargetWriteMask = RenderColorWriteEnable::ALL;
    pipeline_desc.inputSlots = &input_slot;
    pipeline_desc.inputSlotsCount = 1;
    pipeline_desc.inputElements = input_elements;
    pipeline_desc.inputElementsCount = std::size(input_elements);
    // The multisampled pipeline must be created before the blend is changed: blend refers into
    // pipeline_desc, so the change reaches the pipeline created after it. White at alpha 0.5 is
    // stored as colour 0.5 and alpha 0.5; weighing it by alpha again would darken it to 0.25.
    if (is_multisampled()) {
        pipeline_desc.multisampling = multisampling;
        multisampled_pipeline = device->createGraphicsPipeline(pipeline_desc);
        // The multisampled target holds colours already weighted by their alpha over a clear
        // target: the single-sample pipeline composites it as premultiplied colour.
        blend.srcBlend = RenderBlend::ONE;
    }
    // Back to the default sample count, since this pipeline draws on the caller's framebuffer: the
    // composite when multisampling, or ImGui's own draws when not.
    pipeline_desc.multisampling = RenderMultisampling();
    pipeline = device->createGraphicsPipeline(pipeline_desc);

    valid = upload_buffer && vertex_buffer && index_buffer && linear_sampler && vertex_shader && pixel_shader && sampler_set &&
            pipeline_layout && pipeline;
    if (is_multisampled()) {
        // Has the same shape as the per-texture sets, so the resolved image can be bound at set 1
        // like any interface texture.
        RenderDescriptorSetBuilder resolved_builder;
        resolved_builder.begin();
        resolved_builder.addTexture(2);
        resolved_builder.end();
        resolved_texture_set = resolved_builder.create(device);
        RenderBufferDesc triangle_desc;
        triangle_desc.size = screen_triangle_size;
        triangle_desc.heapType = RenderHeapType::UPLOAD;
        triangle_desc.flags = RenderBufferFlag::VERTEX;
        screen_triangle = device->createBuffer(triangle_desc);
        if (void* mapped = screen_triangle ? screen_triangle->map() : nullptr) {
            // One oversized triangle covers the whole screen. Clip space ends at 1 while the
            // triangle reaches 3, so texcoords running from 0 to 2 are exactly 0 to 1 over the
            // visible part. White vertices leave the sampled colour unchanged.
            const ScreenVertex vertices[3] = {
                {{-1.0f, 1.0f}, {0.0f, 0.0f}, {255, 255, 255, 255}},
                {{-1.0f, -3.0f}, {0.0f, 2.0f}, {255, 255, 255, 255}},
                {{3.0f, 1.0f}, {2.0f, 0.0f}, {255, 255, 255, 255}},
            };
            std::memcpy(mapped, vertices, sizeof(vertices));
            screen_triangle->unmap();
        }
        valid = valid && multisampled_pipeline && resolved_texture_set && screen_triangle;
    }
    if (!valid) {
        std::fprintf(stderr, "The interface renderer could not create its device objects.\n");
    }
}

// The buffer is still mapped only when the object is destroyed between start and end.
ImGuiRenderInterface::~ImGuiRenderInterface() {
    if (upload_mapped != nullptr) {
        upload_buffer->unmap();
    }
}

// Replaces the upload buffer without carrying over its contents: copies recorded earlier in the
// frame keep reading from the old one, which is retired and not freed. The offset returns to 0. On
// failure the capacity is 0 and the mapping null, so callers must test upload_mapped, and the next
// upload tries to grow again.
void ImGuiRenderInterface::resize_upload_buffer(uint32_t size, bool map) {
    if (upload_buffer != nullptr) {
        if (upload_mapped != nullptr) {
            upload_buffer->unmap();
        }
        stale_buffers.push_back(std::move(upload_buffer));
    }
    RenderBufferDesc desc;
    desc.size = size;
    desc.heapType = RenderHeapType::UPLOAD;
    upload_buffer = context.device->createBuffer(desc);
    upload_capacity = upload_buffer != nullptr ? size : 0;
    upload_offset = 0;
    upload_mapped = map && upload_buffer != nullptr ? static_cast<uint8_t*>(upload_buffer->map()) : nullptr;
}

// The old contents are not copied, so this has to come before the frame's vertices are written. A
// failed creation leaves capacity 0, which makes the next render try again.
void ImGuiRenderInterface::resize_vertex_buffer(uint32_t size) {
    if (vertex_buffer != nullptr) {
        stale_buffers.push_back(std::move(vertex_buffer));
    }
    vertex_buffer = context.device->createBuffer({size, RenderHeapType::DEFAULT, RenderBufferFlag::VERTEX});
    vertex_capacity = vertex_buffer != nullptr ? size : 0;
}

void ImGuiRenderInterface::resize_index_buffer(uint32_t size) {
    if (index_buffer != nullptr) {
        stale_buffers.push_back(std::move(index_buffer));
    }
    index_buffer = context.device->createBuffer({size, RenderHeapType::DEFAULT, RenderBufferFlag::INDEX});
    index_capacity = index_buffer != nullptr ? size : 0;
}

// Begins a frame. It frees what the previous frame retired and rewinds the upload buffer to its
// beginning, so the GPU must have finished the previous frame's commands by this call.
void ImGuiRenderInterface::start(RenderCommandList* list, uint32_t width, uint32_t height) {
    command_list = list;
    stale_buffers.clear();
    stale_textures.clear();
    if (!valid) {
        return;
    }
    // The offscreen targets are rebuilt only when the size changes. The framebuffer is dropped
    // first because it refers to the old target; if a new target cannot be made it stays null,
    // which render and end both check.
    if (is_multisampled() && (width != target_width || height != target_height)) {
        multisampled_framebuffer.reset();
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_2D;
        desc.width = width;
        desc.height = height;
        desc.format = target_format;
        desc.flags = RenderTextureFlag::RENDER_TARGET;
        // Created before the sample count is put into the description, so the resolve target has
        // one sample per pixel and can be read by the pixel shader.
        resolve_target = context.device->createTexture(desc);
        desc.multisampling = multisampling;
        multisampled_target = context.device->createTexture(desc);
        if (multisampled_target != nullptr && resolve_target != nullptr) {
            const RenderTexture* attachments[] = {multisampled_target.get()};
            RenderFramebufferDesc framebuffer_desc;
            framebuffer_desc.colorAttachments = attachments;
            framebuffer_desc.colorAttachmentsCount = 1;
            multisampled_framebuffer = context.device->createFramebuffer(framebuffer_desc);
            // The descriptor set outlives the targets, so it has to be pointed at each new resolve
            // target.
            resolved_texture_set->setTexture(0, resolve_target.get(), RenderTextureLayout::SHADER_READ);
        }
    }
    target_width = width;
    target_height = height;
    upload_offset = 0;
    if (upload_mapped == nullptr && upload_buffer != nullptr) {
        upload_mapped = static_cast<uint8_t*>(upload_buffer->map());
    }
    if (is_multisampled() && multisampled_framebuffer != nullptr) {
        // The last frame's end left the target as a resolve source. It is cleared to transparent
        // black so that pixels ImGui does not touch leave the caller's image as it was when
        // composited.
        const RenderTextureBarrier barrier = {multisampled_target.get(), RenderTextureLayout::COLOR_WRITE};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
        list->setFramebuffer(multisampled_framebuffer.get());
        list->clearColor(0, RenderColor{0.0f, 0.0f, 0.0f, 0.0f});
    }
}

// Copies the pixels into the upload buffer, records the copy to a new texture and files the
// texture under the handle. It works only between start and end, as it needs both the command list
// and the mapping. The bytes are four per pixel and tightly packed; they are read before the call
// returns.
bool ImGuiRenderInterface::create_texture(uint64_t handle, const uint8_t* bytes, uint32_t width, uint32_t height, bool flip, bool bgra) {
    if (command_list == nullptr) {
        std::fprintf(stderr, "Interface texture %llu made outside a frame.\n", static_cast<unsigned long long>(handle));
        return false;
    }
    RenderTextureDesc desc;
    desc.dimension = RenderTextureDimension::TEXTURE_2D;
    desc.width = width;
    desc.height = height;
    desc.format = bgra ? RenderFormat::B8G8R8A8_UNORM : RenderFormat::R8G8B8A8_UNORM;
    std::unique_ptr<RenderTexture> texture = context.device->createTexture(desc);
    if (texture == nullptr) {
        return false;
    }
    const uint32_t row_bytes = width * 4;
    uint32_t pitch = 0;
    uint32_t padding = 0;
    calculate_texture_row_width_padding(row_bytes, pitch, padding);
    const uint64_t total = uint64_t(pitch) * height;
    // Bytes to skip to the next multiple of 512. At offset 700 the remainder is 188, so 324 are
    // skipped and the data starts at 1024. The outer remainder turns 512 into 0 for an offset that
    // is already aligned.
    const uint32_t align = (512 - upload_offset % 512) % 512;
    uint64_t data_offset = 0;
    if (upload_offset + total + align > upload_capacity) {
        // The alignment is left out because the new buffer is filled from offset 0. Half as much
        // again is added to avoid growing for each texture: offset 1000 and 2000 bytes need 3000
        // and get 4500. The sum is 64-bit, so a size past 32 bits is refused before the cast.
        const uint64_t needed = upload_offset + total;
        if (needed + needed / 2 > UINT32_MAX) {
            return false;
        }
        resize_upload_buffer(static_cast<uint32_t>(needed + needed / 2), true);
        data_offset = 0;
        upload_offset = static_cast<uint32_t>(total);
    } else {
        data_offset = upload_offset + align;
        upload_offset = static_cast<uint32_t>(data_offset + total);
    }
    if (upload_mapped == nullptr) {
        return false;
    }
    uint8_t* destination = upload_mapped + data_offset;
    // The single copy is possible only when the source rows are as wide as the padded ones and
    // keep their order. When flipping a texture of height 4, row 0 is taken from source row 3.
    if (padding != 0 || flip) {
        for (uint32_t row = 0; row < height; row++) {
            const uint32_t source_row = flip ? height - 1 - row : row;
            std::memcpy(destination + uint64_t(row) * pitch, bytes + uint64_t(source_row) * row_bytes, row_bytes);
        }
    } else {
        std::memcpy(destination, bytes, total);
    }

    const RenderTextureBarrier to_copy = {texture.get(), RenderTextureLayout::COPY_DEST};
    command_list->barriers(RenderBarrierStage::COPY, nullptr, 0, &to_copy, 1);
    command_list->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()),
                                    RenderTextureCopyLocation::PlacedFootprint(upload_buffer.get(), desc.format, width, height, 1, pitch / 4, data_offset));
    const RenderTextureBarrier to_read = {texture.get(), RenderTextureLayout::SHADER_READ};
    command_list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &to_read, 1);

    std::unique_ptr<RenderDescriptorSet> set = texture_set_builder.create(context.device);
    if (set == nullptr) {
        return false;
    }
    set->setTexture(texture_descriptor_index, texture.get(), RenderTextureLayout::SHADER_READ);
    textures.try_emplace(handle, TextureHandle{std::move(texture), std::move(set)});
    // Forgets an earlier complaint about this handle, so that it is reported again if it goes
    // missing later.
    reported_textures.erase(handle);
    return true;
}

// An empty image is not an error: it gets the shared white texture's handle, and nothing is
// uploaded. Otherwise a new handle is used up even when the upload fails.
bool ImGuiRenderInterface::generate_texture(uint64_t& handle, const uint8_t* rgba, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) {
        handle = white_texture;
        return true;
    }
    handle = next_texture_handle++;
    return create_texture(handle, rgba, width, height, false, false);
}

// A file that cannot be loaded leaves handle, width and height untouched. The pixels keep the
// file's blue-first byte order, hence the bgra flag.
bool ImGuiRenderInterface::load_texture(uint64_t& handle, uint32_t& width, uint32_t& height, const std::string& path) {
    TgaImage image;
    if (!load_tga_file(path, image)) {
        return false;
    }
    width = image.width;
    height = image.height;
    handle = next_texture_handle++;
    // Already top row first: no flip here.
    return create_texture(handle, image.pixels.data(), image.width, image.height, false, true);
}

void ImGuiRenderInterface::release_texture(uint64_t handle) {
    auto found = textures.find(handle);
    if (found != textures.end()) {
        // Draws recorded earlier in this frame may still use the texture, so it is kept until the
        // next start. An unknown handle is ignored.
        stale_textures.push_back(std::move(found->second));
        textures.erase(found);
    }
}

// Sets all the state shared by a frame's draws; the scissor and the texture at set 1 are left to
// each draw. The viewport is the target in pixels while the projection uses ImGui's display units,
// so the framebuffer scale needs no place here.
void ImGuiRenderInterface::bind_draw_state(const ImDrawData* draw_data, uint32_t vertex_bytes, uint32_t index_bytes) {
    command_list->setPipeline(is_multisampled() ? multisampled_pipeline.get() : pipeline.get());
    command_list->setGraphicsPipelineLayout(pipeline_layout.get());
    command_list->setGraphicsDescriptorSet(sampler_set.get(), 0);
    const RenderViewport viewport = {0.0f, 0.0f, float(target_width), float(target_height), 0.0f, 1.0f};
    command_list->setViewports(&viewport, 1);
    const RenderIndexBufferView index_view = {{index_buffer.get(), 0}, index_bytes, RenderFormat::R16_UINT};
    command_list->setIndexBuffer(&index_view);
    const RenderVertexBufferView vertex_view = {{vertex_buffer.get(), 0}, vertex_bytes};
    command_list->setVertexBuffers(0, &vertex_view, 1, &input_slot);
    const InterfaceConstants constants =
        projection(draw_data->DisplayPos.x, draw_data->DisplayPos.y, draw_data->DisplaySize.x, draw_data->DisplaySize.y);
    command_list->setGraphicsPushConstants(0, &constants);
}

// Uploads all lists first, then binds state and draws. The buffers must have their final size
// before any barrier or binding names them, since growing one replaces the object.
void ImGuiRenderInterface::render(const ImDrawData* draw_data) {
    if (!valid || command_list == nullptr || draw_data == nullptr || !draw_data->Valid || draw_data->TotalVtxCount <= 0 ||
        draw_data->DisplaySize.x <= 0.0f || draw_data->DisplaySize.y <= 0.0f) {
        return;
    }
    if (is_multisampled() && multisampled_framebuffer == nullptr) {
        return;
    }
    // Must come before upload_offset is read below: making the texture advances the offset and may
    // replace the upload buffer.
    if (textures.count(white_texture) == 0) {
        const uint8_t white[4] = {255, 255, 255, 255};
        create_texture(white_texture, white, 1, 1, false, false);
    }
    const uint64_t vertex_bytes = uint64_t(draw_data->TotalVtxCount) * sizeof(ImDrawVert);
    const uint64_t index_bytes = uint64_t(draw_data->TotalIdxCount) * sizeof(ImDrawIdx);
    uint64_t data_offset = upload_offset;
    // Vertices and indices share one block, indices straight after the vertices, so they must fit
    // together. After growing, the block starts at 0 of the new buffer.
    if (data_offset + vertex_bytes + index_bytes > upload_capacity) {
        const uint64_t needed = data_offset + vertex_bytes + index_bytes;
        if (needed + needed / 2 > UINT32_MAX) {
            return;
        }
        resize_upload_buffer(static_cast<uint32_t>(needed + needed / 2), true);
        data_offset = 0;
    }
    upload_offset = static_cast<uint32_t>(data_offset + vertex_bytes + index_bytes);
    if (vertex_capacity < vertex_bytes) {
        resize_vertex_buffer(static_cast<uint32_t>(vertex_bytes + vertex_bytes / 2));
    }
    if (index_capacity < index_bytes) {
        resize_index_buffer(static_cast<uint32_t>(index_bytes + index_bytes / 2));
    }
    if (upload_mapped == nullptr || vertex_buffer == nullptr || index_buffer == nullptr) {
        return;
    }

    // Two cursors pack the lists end to end, each list's vertices in the first part and its
    // indices in the second. Index values are copied unchanged and stay relative to their own
    // list; the draw's base vertex makes up for that.
    uint8_t* vertices = upload_mapped + data_offset;
    uint8_t* indices = vertices + vertex_bytes;
    for (int i = 0; i < draw_data->CmdListsCount; i++) {
        const ImDrawList* list = draw_data->CmdLists[i];
        const size_t list_vertex_bytes = size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert);
        const size_t list_index_bytes = size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx);
        std::memcpy(vertices, list->VtxBuffer.Data, list_vertex_bytes);
        std::memcpy(indices, list->IdxBuffer.Data, list_index_bytes);
        vertices += list_vertex_bytes;
        indices += list_index_bytes;
    }

    RenderBufferBarrier to_write[] = {{vertex_buffer.get(), RenderBufferAccess::WRITE}, {index_buffer.get(), RenderBufferAccess::WRITE}};
    command_list->barriers(RenderBarrierStage::COPY, to_write, 2, nullptr, 0);
    command_list->copyBufferRegion({vertex_buffer.get(), 0}, {upload_buffer.get(), data_offset}, vertex_bytes);
    // Draw data may hold vertices and no indices, and then there is nothing to copy.
    if (index_bytes > 0) {
        command_list->copyBufferRegion({index_buffer.get(), 0}, {upload_buffer.get(), data_offset + vertex_bytes}, index_bytes);
    }
    RenderBufferBarrier to_read[] = {{vertex_buffer.get(), RenderBufferAccess::READ}, {index_buffer.get(), RenderBufferAccess::READ}};
    command_list->barriers(RenderBarrierStage::GRAPHICS, to_read, 2, nullptr, 0);

    bind_draw_state(draw_data, static_cast<uint32_t>(vertex_bytes), static_cast<uint32_t>(index_bytes));
    const float scale_x = draw_data->FramebufferScale.x;
    const float scale_y = draw_data->FramebufferScale.y;
    uint32_t list_first_index = 0;
    int32_t list_first_vertex = 0;
    for (int i = 0; i < draw_data->CmdListsCount; i++) {
        const ImDrawList* list = draw_data->CmdLists[i];
        for (const ImDrawCmd& command : list->CmdBuffer) {
            if (command.UserCallback != nullptr) {
                // ImDrawCallback_ResetRenderState is a marker value, not a function to call: it
                // asks for the state to be bound again, typically after a callback has changed it.
                if (command.UserCallback == ImDrawCallback_ResetRenderState) {
                    bind_draw_state(draw_data, static_cast<uint32_t>(vertex_bytes), static_cast<uint32_t>(index_bytes));
                } else {
                    command.UserCallback(list, &command);
                }
                continue;
            }
            // The clip rectangle is in display units, so the display's origin is taken off before
            // scaling to pixels. With DisplayPos.x 100 and scale 2, a clip edge at 110.5 lands on
            // pixel 21. Clamping keeps the scissor within the target and the casts in range.
            const float left = std::clamp((command.ClipRect.x - draw_data->DisplayPos.x) * scale_x, 0.0f, float(target_width));
            const float top = std::clamp((command.ClipRect.y - draw_data->DisplayPos.y) * scale_y, 0.0f, float(target_height));
            const float right = std::clamp((command.ClipRect.z - draw_data->DisplayPos.x) * scale_x, 0.0f, float(target_width));
            const float bottom = std::clamp((command.ClipRect.w - draw_data->DisplayPos.y) * scale_y, 0.0f, float(target_height));
            // Left and top are cut down to whole pixels, right and bottom rounded to the nearest:
            // 10.7 to 20.5 becomes 10 to 21.
            const RenderRect scissor = {int32_t(left), int32_t(top), int32_t(right + 0.5f), int32_t(bottom + 0.5f)};
            if (scissor.right <= scissor.left || scissor.bottom <= scissor.top || command.ElemCount == 0) {
                continue;
            }
            const uint64_t handle = texture_handle(command.GetTexID());
            auto found = textures.find(handle);
            if (found == textures.end()) {
                // insert reports true only for a new handle, so a missing texture prints one line
                // and not one per frame.
                if (reported_textures.insert(handle).second) {
                    std::fprintf(stderr, "Interface texture %llu is unknown: its draws are skipped.\n", static_cast<unsigned long long>(handle));
                }
                continue;
            }
            command_list->setScissors(&scissor, 1);
            command_list->setGraphicsDescriptorSet(found->second.set.get(), 1);
            // The offsets in a command count from its own list. If the first list has 150 indices
            // and 100 vertices, a command of the second with IdxOffset 6 and VtxOffset 0 starts at
            // index 156 with base vertex 100.
            command_list->drawIndexedInstanced(command.ElemCount, 1, list_first_index + command.IdxOffset,
                                               list_first_vertex + int32_t(command.VtxOffset), 0);
        }
        // Advanced once per list, whatever commands were skipped, to match how the lists were
        // packed above.
        list_first_index += uint32_t(list->IdxBuffer.Size);
        list_first_vertex += list->VtxBuffer.Size;
    }
}

// Ends the frame on the same list that start was given. With multisampling it resolves the
// offscreen target and blends the result over the caller's framebuffer; in either case it drops
// the command list and unmaps the upload buffer, so textures cannot be made until the next start.
void ImGuiRenderInterface::end(RenderCommandList* list, const RenderFramebuffer* framebuffer) {
    if (valid && is_multisampled() && multisampled_framebuffer != nullptr) {
        const RenderTextureBarrier to_resolve[] = {{multisampled_target.get(), RenderTextureLayout::RESOLVE_SOURCE},
                                                   {resolve_target.get(), RenderTextureLayout::RESOLVE_DEST}};
        list->barriers(RenderBarrierStage::COPY, nullptr, 0, to_resolve, 2);
        list->resolveTexture(resolve_target.get(), multisampled_target.get());
        const RenderTextureBarrier to_read = {resolve_target.get(), RenderTextureLayout::SHADER_READ};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &to_read, 1);
        list->setFramebuffer(framebuffer);
        list->setPipeline(pipeline.get());
        list->setGraphicsPipelineLayout(pipeline_layout.get());
        list->setGraphicsDescriptorSet(sampler_set.get(), 0);
        list->setGraphicsDescriptorSet(resolved_texture_set.get(), 1);
        const RenderViewport viewport = {0.0f, 0.0f, float(target_width), float(target_height), 0.0f, 1.0f};
        list->setViewports(&viewport, 1);
        // The last ImGui draw leaves its own clip rectangle set, which would cut the composite, so
        // the scissor is opened to the whole target.
        const RenderRect scissor = {0, 0, int32_t(target_width), int32_t(target_height)};
        list->setScissors(&scissor, 1);
        const RenderVertexBufferView vertex_view = {{screen_triangle.get(), 0}, screen_triangle_size};
        list->setVertexBuffers(0, &vertex_view, 1, &input_slot);
        const InterfaceConstants constants = identity_constants();
        list->setGraphicsPushConstants(0, &constants);
        list->drawInstanced(3, 1, 0, 0);
    }
    command_list = nullptr;
    if (upload_mapped != nullptr) {
        upload_buffer->unmap();
        upload_mapped = nullptr;
    }
}

} // namespace kilnui
