#include "engine.h"

#include "database/database.h"

namespace kavelu {

Result<database::Database*> engine_database(Engine& engine)
{
    if (!engine.database)
        return fail(Error::database("the database is not open"));
    return engine.database.get();
}

}
