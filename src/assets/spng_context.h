#pragma once

// The PNG reader and writer both hold a libspng context; one owner type and one
// error wording serve them both.

#include <memory>

#include <spng.h>

#include "base/result.h"

namespace kavelu::assets {

struct SpngContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

using SpngContext = std::unique_ptr<spng_ctx, SpngContextFree>;

inline Error spng_failure(int code)
{
    return Error::invalid(spng_strerror(code));
}

}
