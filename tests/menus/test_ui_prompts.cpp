// Prompts over a screen, in headless frames: focus kept on their two buttons, the default and the
// return focus, actions before closing.
#include "ui_fixture.hpp"

namespace kilnui::test {
namespace {

// The test framework builds a new Prompts object for each test, so both counters start at zero.
// Only the two actions given by open() raise them, which lets a test tell which button ran and how
// many times.
struct Prompts : UIFixture {
    int confirms = 0;
    int cancels = 0;

    // Both actions capture this fixture, so they may run only while the test object lives. The
    // defaults put focus on the cancel button and name "second", one of TestScreen's three
    // buttons, as the widget that gets focus back.
    void open(bool focus_on_cancel = true, const std::string& return_id = "second") {
        get_prompt_context()->open_prompt("Graphics options have changed", "Would you like to apply or discard the changes?", "Apply", "Discard",
                                          [this] { confirms++; }, [this] { cancels++; }, ButtonVariant::Success, ButtonVariant::Error,
                                          focus_on_cancel, return_id);
    }
};

bool on_a_button(const std::string& name) { return name == "prompt__cancel-button" || name == "prompt__confirm-button"; }

TEST_F(Prompts, KeysNeverLeaveTheTwoButtonsAndCancelIsTheDefault) {
    tap(SDL_SCANCODE_A);
    frames();
    open();
    frames(2);
    EXPECT_EQ(focused(), "prompt__cancel-button");
    const PromptContext& prompt = *get_prompt_context();
    EXPECT_EQ(prompt.confirmClass, "button button--success");
    EXPECT_EQ(prompt.cancelClass, "button button--error");
    // Each key is followed by two drawn frames before the check, so a stray move is reported
    // against the key that caused it.
    for (SDL_Scancode key : {SDL_SCANCODE_TAB, SDL_SCANCODE_DOWN, SDL_SCANCODE_UP, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_DOWN,
                             SDL_SCANCODE_TAB}) {
        tap(key);
        frames(2);
        EXPECT_TRUE(on_a_button(focused())) << SDL_GetScancodeName(key) << " moved focus to \"" << focused() << "\"";
    }
    // Neither counter ever goes down, so a sum of zero proves that both are zero.
    EXPECT_EQ(confirms + cancels, 0);
}

TEST_F(Prompts, ConfirmRunsItsActionOnceThenClosesAndFocusReturns) {
    tap(SDL_SCANCODE_A);
    frames();
    // Passing false puts the default focus on the confirm button, so the Return below presses that
    // one.
    open(false);
    frames(2);
    ASSERT_EQ(focused(), "prompt__confirm-button");
    tap(SDL_SCANCODE_RETURN);
    frames(3);
    EXPECT_EQ(confirms, 1);
    EXPECT_EQ(cancels, 0);
    EXPECT_FALSE(get_prompt_context()->open);
    EXPECT_EQ(focused(), "second") << "the named widget";
    EXPECT_TRUE(TestScreen::fired.empty()) << "Return did not reach the screen behind";
}

TEST_F(Prompts, FocusReturnsToTheFirstTabWhenTheNamedWidgetIsNotShown) {
    TestScreen::with_tab = true;
    tap(SDL_SCANCODE_A);
    frames(2);
    // No widget of TestScreen has this name. The fallback is tab_general, which is drawn only
    // because with_tab was set above.
    open(true, "not_shown");
    frames(2);
    tap(SDL_SCANCODE_RETURN);
    frames(3);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(focused(), "tab_general");
}

TEST_F(Prompts, WithTheMousePrimaryFocusIsSetOnceThenLeftFree) {
    click(5, 1000);
    frames(2);
    ASSERT_TRUE(get_ui_state().mouse_is_active);
    // The count is taken before the prompt opens. Setting the focus again in each of the four
    // frames would raise it by more than one.
    const int changes = get_ui_state().focus_changes;
    open();
    frames(4);
    EXPECT_EQ(get_ui_state().focus_changes, changes + 1);
    EXPECT_EQ(focused(), "prompt__cancel-button");
    click_on("prompt__confirm-button");
    frames(2);
    EXPECT_EQ(confirms, 1);
    EXPECT_FALSE(get_prompt_context()->open);
}

TEST_F(Prompts, AnActionOpeningAnotherPromptHasItClosedAndAnEmptyActionOnlyCloses) {
    PromptContext& prompt = *get_prompt_context();
    int second = 0;
    // Confirming the first prompt opens the second from inside the action. The header then reads
    // "Second" while the prompt is closed, which shows that closing comes after the action; the
    // second prompt's own action never runs, so the counter stays at zero.
    prompt.open_prompt("First", "", "Yes", "No", [&] { prompt.open_prompt("Second", "", "Yes", "No", [&] { second++; }, [] {}); }, [] {});
    prompt.on_confirm();
    EXPECT_FALSE(prompt.open);
    EXPECT_EQ(prompt.header, "Second");
    prompt.open_prompt("Empty", "", "Yes", "No", nullptr, nullptr);
    EXPECT_NO_THROW(prompt.on_cancel());
    EXPECT_FALSE(prompt.open);
    EXPECT_EQ(second, 0);
}

TEST(ButtonVariants, NamesAndClasses) {
    EXPECT_EQ(button_variants.size(), 6u);
    EXPECT_EQ(button_class_name(ButtonVariant::Tertiary), "button button--tertiary");
    EXPECT_EQ(button_class_name(ButtonVariant::Warning), "button button--warning");
}

} // namespace
} // namespace kilnui::test
