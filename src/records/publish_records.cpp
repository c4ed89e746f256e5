#include "records/publish_records.h"

#include "records/typography_defaults.h"

namespace kavelu::records {

PublishOptions default_publish_options()
{
    PublishOptions options;
    options.spacing = DefaultSpacing;
    return options;
}

}
