// Prompts: the one prompt context, its upkeep each frame and its modal window.
#include <algorithm>

#include <imgui_internal.h>

#include "ui_internal.hpp"

namespace kilnui {

namespace {

// Holds a single modal question and carries it across frames. open_prompt fills the one shared
// state, update_prompt_loop moves focus onto a button or back to the screen, and draw_prompt shows
// the window while open is set. A press on either button is deferred, so the stored action runs
// after the frame is built and open is cleared after it. The next update_prompt_loop notices the
// change through was_showing_prompt and asks for focus elsewhere.
PromptContext prompt_context;

} // namespace

const std::map<ButtonVariant, std::string> button_variants = {
    {ButtonVariant::Primary, "primary"}, {ButtonVariant::Secondary, "secondary"}, {ButtonVariant::Tertiary, "tertiary"},
    {ButtonVariant::Success, "success"}, {ButtonVariant::Error, "error"},         {ButtonVariant::Warning, "warning"},
};

// A variant missing from the table falls back to primary, while Success gives "button
// button--success".
std::string button_class_name(ButtonVariant variant) {
    auto found = button_variants.find(variant);
    return "button button--" + (found != button_variants.end() ? found->second : std::string("primary"));
}

PromptContext* get_prompt_context() { return &prompt_context; }

// Overwrites whatever prompt is stored, without calling its actions. Setting shouldFocus makes the
// next update_prompt_loop pick the starting button and work out both class names.
void PromptContext::open_prompt(const std::string& header_text, const std::string& content_text, const std::string& confirm_label,
                                const std::string& cancel_label, std::function<void()> confirm_action, std::function<void()> cancel_action,
                                ButtonVariant confirm_variant, ButtonVariant cancel_variant, bool focus_on_cancel,
                                const std::string& return_element_id) {
    header = header_text;
    content = content_text;
    confirmLabel = confirm_label;
    cancelLabel = cancel_label;
    onConfirm = std::move(confirm_action);
    onCancel = std::move(cancel_action);
    confirmVariant = confirm_variant;
    cancelVariant = cancel_variant;
    focusOnCancel = focus_on_cancel;
    returnElementId = return_element_id;
    open = true;
    shouldFocus = true;
}

// Runs neither action. The other fields stay, since update_prompt_loop still needs returnElementId
// to give focus back.
void PromptContext::close_prompt() { open = false; }

void PromptContext::on_confirm() {
    // A copy runs: the action may open another prompt, replacing the stored one while it runs.
    std::function<void()> action = onConfirm;
    if (action) {
        action();
    }
    open = false;
}

void PromptContext::on_cancel() {
    std::function<void()> action = onCancel;
    if (action) {
        action();
    }
    open = false;
}

void UIContextImpl::update_prompt_loop() {
    PromptContext& prompt = prompt_context;
    // True for one frame after closing. The named element is tried first, then the first tab among
    // the items drawn last frame; with neither, focus is only cleared.
    if (!prompt.open && was_showing_prompt) {
        blur_request = true;
        const TrackedItem* target = nullptr;
        if (!prompt.returnElementId.empty()) {
            target = last_item(prompt.returnElementId);
        }
        if (target == nullptr) {
            auto tab = std::find_if(last_items.begin(), last_items.end(), [](const TrackedItem& item) { return (item.flags & TrackFlag::Tab) != 0; });
            target = tab != last_items.end() ? &*tab : nullptr;
        }
        if (target != nullptr) {
            focus_request = target->name;
        }
    }
    was_showing_prompt = prompt.open;
    if (!prompt.open) {
        return;
    }
    // Without the mouse, focus must sit on one of the two buttons, or keys would have nothing to
    // act on. Both are looked up in last frame's items, so a prompt not drawn yet also asks for
    // focus.
    if (!mouse_is_active) {
        const TrackedItem* confirm = last_item("prompt__confirm-button");
        const TrackedItem* cancel = last_item("prompt__cancel-button");
        const bool on_button = focused_id != 0 && ((confirm != nullptr && confirm->id == focused_id) || (cancel != nullptr && cancel->id == focused_id));
        if (!on_button) {
            prompt.shouldFocus = true;
        }
    }
    if (prompt.shouldFocus) {
        // The prompt's buttons are drawn whenever it is open: the request is met this frame.
        focus_request = prompt.focusOnCancel ? "prompt__cancel-button" : "prompt__confirm-button";
        focus_autofocus_request = false;
        prompt.shouldFocus = false;
        prompt.confirmClass = button_class_name(prompt.confirmVariant);
        prompt.cancelClass = button_class_name(prompt.cancelVariant);
    }
}

void UIContextImpl::draw_prompt(MenuFrame& frame) {
    PromptContext& prompt = prompt_context;
    if (!prompt.open) {
        return;
    }
    // The open flag decides, not ImGui: if ImGui closed the popup by itself, it is opened again
    // here. The id was taken in the "##menu" window, so this must be called inside that window.
    if (!ImGui::IsPopupOpen(prompt_popup_id, ImGuiPopupFlags_None)) {
        ImGui::OpenPopupEx(prompt_popup_id);
    }
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoMove;
    // EndPopup may only be called when this returns true.
    if (!ImGui::BeginPopupModal("##prompt", nullptr, flags)) {
        return;
    }
    ImGui::PushFont(frame.font(FontFace::Bold));
    ImGui::TextUnformatted(prompt.header.c_str());
    ImGui::PopFont();
    ImGui::PushTextWrapPos(io.DisplaySize.x * 0.4f);
    ImGui::TextUnformatted(prompt.content.c_str());
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    // ImGui shows only what precedes "##", so two equal labels still give the buttons different
    // ids.
    const std::string confirm = prompt.confirmLabel + "##confirm";
    if (frame.button("prompt__confirm-button", confirm.c_str(), prompt.confirmVariant)) {
        // Run by draw_hook once the ImGui lock is released, so the action may block.
        frame.defer([] { prompt_context.on_confirm(); });
    }
    ImGui::SameLine();
    const std::string cancel = prompt.cancelLabel + "##cancel";
    if (frame.button("prompt__cancel-button", cancel.c_str(), prompt.cancelVariant)) {
        frame.defer([] { prompt_context.on_cancel(); });
    }
    ImGui::EndPopup();
}

} // namespace kilnui
