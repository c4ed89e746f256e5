/*
 * Builds the publish options' starting values, where only the spacing departs from the struct's
 * initializers, and reads long-image options.
 */
#include "records/publish_records.h"

#include "records/typography_defaults.h"

#include <nlohmann/json.hpp>

namespace kavelu::records {

PublishOptions default_publish_options()
{
    PublishOptions options;
    options.spacing = DefaultSpacing;
    return options;
}

Expected<LongOptions> read_long_options(const nlohmann::json& value)
{
    return read_value<LongOptions>(value);
}

}
