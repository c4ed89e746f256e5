#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "publish/preset.h"
#include "records/publish_records.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::publish {

// The paste test kit: a dated folder holding a fixture with every element an article
// can hold, its picture, what the clipboard receives for each paste destination and a
// checklist (in Traditional Chinese) to judge each editor's paste by hand.

/// The fixture document, as built into the program.
std::string_view test_kit_fixture();

/// The fixture's local picture: a 128 × 128 RGBA PNG of the program's mark, drawn
/// here so that the kit needs no capture of a page.
Result<std::string> test_kit_picture();

/// The checklist for the destinations rendered, in order, then the two editors that
/// take the Google Docs paste.
std::string write_test_kit_checklist(const std::vector<const Preset*>& rendered);

/// What a kit wrote: its folder and the names, in the order written.
struct TestKit {
    std::string folder;
    std::vector<std::string> files;
};

nlohmann::json write_test_kit(const TestKit& kit);

/// `publishTestKit`: creates "kavelu-paste-test-" and the local date (" 2" … " 999"
/// when taken) inside an existing folder (not a link; "backend.pathMissing"), then
/// writes matrix.md, matrix.png, each ready HTML or Markdown destination's ".html"
/// and ".txt" (Markdown: ".txt" alone) and CHECKLIST.md. Files written before a
/// failure stay.
Result<TestKit> handle_publish_test_kit(Engine& engine, const records::PublishOptions& options,
                                        const std::string& folder);

}
