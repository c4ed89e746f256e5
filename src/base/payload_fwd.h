#pragma once

#include <expected>
#include <string>

namespace kavelu {

struct RequestPayload;

/// A decoding refusal: the reader's text, without the command's prefix.
using DecodeFailure = std::string;

/// A payload reader's verdict alone: nothing, or the refusal text.
using PayloadVerdict = std::expected<void, DecodeFailure>;

}
