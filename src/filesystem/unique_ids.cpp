/*
 * Makes random UUID text; the buffer holds 36 characters and a terminator.
 */
#include "filesystem/unique_ids.h"

#include <uuid/uuid.h>

namespace kavelu::filesystem {

std::string new_document_id()
{
    uuid_t uuid;
    uuid_generate_random(uuid);
    char text[37];
    uuid_unparse_lower(uuid, text);
    return text;
}

}
