#include "records/publish_records.h"

#include "config/settings.h"

namespace kavelu::records {

PublishOptions default_publish_options()
{
    PublishOptions options;
    options.spacing = config::default_settings().spacing;
    return options;
}

}
