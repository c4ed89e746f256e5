#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "base/result.h"

namespace kavelu::git {

/// The most standard output one git run may give, and the longest editor text
/// a review compares.
inline constexpr std::size_t output_limit = 20971520;
inline constexpr std::size_t text_limit = 20971520;

/// What one git run gave: whether it exited with 0, and its standard output as
/// UTF-8 (ill-formed bytes replaced by U+FFFD).
struct GitOutput {
    bool success = false;
    std::string stdout_text;
};

/// The program `git` was not found on the search path.
struct GitNotFound { };

using GitRun = std::variant<GitOutput, GitNotFound>;

/// Runs the user's `git` in `folder` with `arguments`, each one argument, after
/// leading ones that keep the repository's own configuration from running
/// programs (pager, fsmonitor, remote helpers, filter drivers). The child runs in
/// a process group of its own with standard input and error on /dev/null; past
/// 5 s the whole group is killed and the run fails with "backend.timedOut".
/// The output is read on the calling thread; no thread outlives the call. A read
/// that breaks off kills the group and fails with "backend.readFailed".
Result<GitRun> run_git(const std::string& folder, const std::vector<std::string>& arguments);

/// Runs after each piece of output a run reads, with the bytes read so far, for
/// tests; empty for none.
void set_output_read_hook(std::function<void(std::size_t)> hook);

/// The top-level folder and prefix from the output of `rev-parse
/// --show-toplevel --show-prefix`, or none when the first line is empty.
std::optional<std::pair<std::string, std::string>> parse_rev_parse_lines(std::string_view text);

struct GitReview {
    bool available = false;
    std::string status;
    std::optional<LocalizedMessage> message;
    std::string diff;
    std::uint64_t revision = 0;
    bool truncated = false;
};

/// How the document's file stands against HEAD: its short status and the
/// difference of the HEAD text against the editor text.
Result<GitReview> git_review(const std::optional<std::string>& path, std::string_view text, std::uint64_t revision);

nlohmann::json write_git_review(const GitReview& review);

}
