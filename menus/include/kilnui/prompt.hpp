// Prompts: a modal question with a header, a text and two buttons, drawn over whichever menu is
// shown. One `PromptContext` serves the whole program; it is used on the present thread only
// (from the screens' events and the draw hook), under the UI mutex.
//
// While a prompt is open, keyboard and controller focus stays on its two buttons: focus anywhere
// else is brought back to the default button by the next frame, while mouse users hover and click
// freely. When it closes, focus returns to the widget named by `returnElementId`, or to the
// screen's first tab when that widget is not shown.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace kilnui {

enum class ButtonVariant : int32_t { Primary = 0, Secondary = 1, Tertiary = 2, Success = 3, Error = 4, Warning = 5 };

// Variant -> its name: "primary", "secondary", "tertiary", "success", "error", "warning".
extern const std::map<ButtonVariant, std::string> button_variants;
// "button button--" followed by the variant's name.
std::string button_class_name(ButtonVariant variant);

struct PromptContext {
    std::string header;
    std::string content;
    std::string confirmLabel = "Confirm";
    std::string cancelLabel = "Cancel";
    ButtonVariant confirmVariant = ButtonVariant::Success;
    ButtonVariant cancelVariant = ButtonVariant::Error;
    std::function<void()> onConfirm;
    std::function<void()> onCancel;
    std::string returnElementId;
    bool open = false;
    // The default button is to be focused by the next frames' upkeep.
    bool shouldFocus = false;
    bool focusOnCancel = true;
    // The class names the upkeep last gave the two buttons (their colours follow the variants).
    std::string confirmClass;
    std::string cancelClass;

    void open_prompt(const std::string& header, const std::string& content, const std::string& confirm_label,
                     const std::string& cancel_label, std::function<void()> confirm_action, std::function<void()> cancel_action,
                     ButtonVariant confirm_variant = ButtonVariant::Success, ButtonVariant cancel_variant = ButtonVariant::Error,
                     bool focus_on_cancel = true, const std::string& return_element_id = "");
    void close_prompt();
    // Runs the action, then closes: an action that opens another prompt has it closed by the same
    // call. An empty action only closes.
    void on_confirm();
    void on_cancel();
};

PromptContext* get_prompt_context();

} // namespace kilnui
