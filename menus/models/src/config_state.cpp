#include "kilnui/config_state.hpp"

#include <mutex>
#include <vector>

#include "posted_calls.hpp"

namespace {

struct PostedCall {
    kilnui::PostedFunction function;
    uint32_t argument;
};

std::mutex posted_mutex;
std::vector<PostedCall> posted_calls;

int focused_config_option_index = -1;

} // namespace

void kilnui::post_to_menus(PostedFunction function, uint32_t argument) {
    // Never dropped: a full-screen toggle or a cancelled capture must not vanish while the present
    // thread is held up. Only an idle present thread lets the queue grow, by one small record a call.
    std::lock_guard lock(posted_mutex);
    posted_calls.push_back({function, argument});
}

void kilnui::drain_posted_calls() {
    std::vector<PostedCall> calls;
    {
        std::lock_guard lock(posted_mutex);
        calls.swap(posted_calls);
    }
    for (const PostedCall& call : calls) {
        call.function(call.argument);
    }
}

int kilnui::get_cur_config_index() { return focused_config_option_index; }

void kilnui::set_cur_config_index(int index) { focused_config_option_index = index; }
