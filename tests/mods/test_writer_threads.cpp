// The writer thread against the calls that change the lists it writes. The ThreadSanitizer pass
// runs these: a race shows there; what ends up on disk shows in every build.
#include <gtest/gtest.h>

#include "mod_test_support.hpp"

using mod_test::ContextFolder;
using mod_test::json;
using mod_test::manifest;
using namespace std::chrono_literals;

// With no window the writer copies the order after every change, while the lists are read again
// and reordered on the calling thread.
TEST(ModConfigWriterThreads, ReadingTheListsAgainWhileTheWriterCopiesThem) {
    ContextFolder f(0ms);
    f.context->register_game("game1");
    for (int i = 0; i < 40; i++) {
        const std::string id = "m" + std::to_string(i);
        mod_test::write_folder_mod(f.mods() / id, {{"mod.json", manifest(id)}});
    }
    ASSERT_TRUE(f.scan().empty());
    for (size_t round = 0; round < 200; round++) {
        f.context->enable_mod("m1", round % 2 == 0, true);
        f.context->set_mod_index("", "m2", round % 40);
        f.context->load_mods_config();
    }
    // One more change, written once everything before it is: the file holds the lists as they are.
    f.context->enable_mod("m3", true, true);
    ASSERT_TRUE(f.context->flush_configuration(30s));

    json order = json::array();
    json enabled = json::array();
    for (const auto& details : f.context->get_all_mod_details("")) {
        order.push_back(details.mod_id);
    }
    for (int i = 0; i < 40; i++) {
        const std::string id = "m" + std::to_string(i);
        if (f.context->is_mod_enabled(id)) {
            enabled.push_back(id);
        }
    }
    std::sort(enabled.begin(), enabled.end());
    json list = json::parse(mod_test::read_text(f.list()));
    EXPECT_EQ(list["mod_order"], order);
    EXPECT_EQ(list["enabled_mods"], enabled);
    EXPECT_TRUE(f.context->is_mod_enabled("m3"));
}
