#pragma once

#include "conversion/model/model.h"

namespace kavelu::conversion {

/// Replaces each top-level contents marker by the nested list of the document's
/// headings; `linked` makes the entries links to the headings, between the
/// `<nav class="toc">` leaves. Without headings the markers just go.
void insert_table_of_contents(ConversionModel& model, bool linked);

}
