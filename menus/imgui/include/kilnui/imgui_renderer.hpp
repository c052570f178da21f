// Draws Dear ImGui draw data (of any ImGui context: the menus' or the developer tools') into the
// frame that a command list is recording, through the render hardware interface.
//
// Per frame, on the thread that records the list: `start` -> any number of `render` and texture
// calls -> `end`. Textures are uploaded by commands recorded into the frame's list, so they are
// made only between `start` and `end`. The object is not locked: one thread uses it at a time.
// Reading draw data needs no ImGui lock (see imgui_lock.hpp); building it does.
//
// Every frame's data goes through one CPU-visible upload buffer that grows to 1.5 times what a
// frame needs and never shrinks; vertices and indices are copied from it into GPU-only buffers
// once per `render` and drawn from offset 0. A buffer replaced during a frame lives until the
// next `start`, since commands recorded earlier in the frame still read it. When the device
// offers 8 samples for the interface's format, ImGui is drawn into an 8-sample target of its own
// that `end` resolves and blends over the frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <imgui.h>

#include "gleam_rhi.hpp"
#include "gleam_rhi_builders.hpp"

namespace kilnui {

// The graphics API and the device drawn with; neither is owned.
struct UIRenderContext {
    Gleam::RenderInterface* interface = nullptr;
    Gleam::RenderDevice* device = nullptr;
};

// Rows of texture data in the upload buffer are padded to a multiple of 256 bytes.
void calculate_texture_row_width_padding(uint32_t row_width, uint32_t& padded_width, uint32_t& padding);

class ImGuiRenderInterface {
public:
    // Texture 0 is a white pixel, made at its first use.
    static constexpr uint64_t white_texture = 0;
    static constexpr uint32_t initial_upload_size = 1048576;
    static constexpr uint32_t initial_vertex_size = 10240;
    static constexpr uint32_t initial_index_size = 4096;
    static constexpr uint32_t screen_triangle_size = 60;

    explicit ImGuiRenderInterface(const UIRenderContext& context);
    ~ImGuiRenderInterface();
    ImGuiRenderInterface(const ImGuiRenderInterface&) = delete;
    ImGuiRenderInterface& operator=(const ImGuiRenderInterface&) = delete;

    void start(Gleam::RenderCommandList* command_list, uint32_t width, uint32_t height);
    // One indexed draw per command, its clip rectangle as scissor (clamped to the target; an
    // empty one draws nothing). A command whose texture id is unknown is skipped with one line.
    // Callbacks of commands are called with the list and the command.
    void render(const ImDrawData* draw_data);
    void end(Gleam::RenderCommandList* command_list, const Gleam::RenderFramebuffer* framebuffer);

    // R, G, B, A bytes, rows top first. A zero side gives the white texture and true.
    bool generate_texture(uint64_t& handle, const uint8_t* rgba, uint32_t width, uint32_t height);
    // A ".tga" file (see tga_image.hpp); false when refused or when the device fails.
    bool load_texture(uint64_t& handle, uint32_t& width, uint32_t& height, const std::string& path);
    // The texture is destroyed at the next `start`: commands of this frame may still read it.
    void release_texture(uint64_t handle);
    bool has_texture(uint64_t handle) const { return textures.count(handle) != 0; }

    static ImTextureID texture_id(uint64_t handle) { return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(handle)); }
    static uint64_t texture_handle(ImTextureID id) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(id)); }

    bool is_multisampled() const { return multisampling.sampleCount > 1; }
    // False when a device object could not be made; nothing is drawn then.
    bool is_valid() const { return valid; }

private:
    struct TextureHandle {
        std::unique_ptr<Gleam::RenderTexture> texture;
        std::unique_ptr<Gleam::RenderDescriptorSet> set;
    };

    void resize_upload_buffer(uint32_t size, bool map);
    void resize_vertex_buffer(uint32_t size);
    void resize_index_buffer(uint32_t size);
    bool create_texture(uint64_t handle, const uint8_t* bytes, uint32_t width, uint32_t height, bool flip, bool bgra);
    void bind_draw_state(const ImDrawData* draw_data, uint32_t vertex_bytes, uint32_t index_bytes);

    UIRenderContext context;
    bool valid = false;
    uint32_t target_width = 0;
    uint32_t target_height = 0;
    Gleam::RenderMultisampling multisampling;
    std::unordered_map<uint64_t, TextureHandle> textures;
    std::vector<TextureHandle> stale_textures;
    std::unordered_set<uint64_t> reported_textures;
    uint64_t next_texture_handle = 1;
    std::unique_ptr<Gleam::RenderBuffer> upload_buffer;
    std::unique_ptr<Gleam::RenderBuffer> vertex_buffer;
    std::unique_ptr<Gleam::RenderBuffer> index_buffer;
    std::unique_ptr<Gleam::RenderSampler> linear_sampler;
    std::unique_ptr<Gleam::RenderShader> vertex_shader;
    std::unique_ptr<Gleam::RenderShader> pixel_shader;
    Gleam::RenderDescriptorSetBuilder sampler_set_builder;
    std::unique_ptr<Gleam::RenderDescriptorSet> sampler_set;
    Gleam::RenderDescriptorSetBuilder texture_set_builder;
    uint32_t texture_descriptor_index = 0;
    std::unique_ptr<Gleam::RenderPipelineLayout> pipeline_layout;
    std::unique_ptr<Gleam::RenderPipeline> pipeline;
    std::unique_ptr<Gleam::RenderPipeline> multisampled_pipeline;
    std::unique_ptr<Gleam::RenderTexture> multisampled_target;
    std::unique_ptr<Gleam::RenderTexture> resolve_target;
    std::unique_ptr<Gleam::RenderFramebuffer> multisampled_framebuffer;
    std::unique_ptr<Gleam::RenderDescriptorSet> resolved_texture_set;
    std::unique_ptr<Gleam::RenderBuffer> screen_triangle;
    uint32_t upload_capacity = 0;
    uint32_t upload_offset = 0;
    uint8_t* upload_mapped = nullptr;
    uint32_t vertex_capacity = 0;
    uint32_t index_capacity = 0;
    Gleam::RenderInputSlot input_slot;
    Gleam::RenderCommandList* command_list = nullptr;
    std::vector<std::unique_ptr<Gleam::RenderBuffer>> stale_buffers;
};

} // namespace kilnui
