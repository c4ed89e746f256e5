#pragma once

#include <map>
#include <string>
#include <vector>

#include "conversion/model/model.h"

namespace kavelu::conversion {

/// Gives every alert block quote, nested ones too, a first paragraph with its title in
/// bold: the map's text under the kind's name ("note" …), else the name capitalised.
void title_alert_blocks(std::vector<ModelNode>& nodes, const std::map<std::string, std::string>& titles);

}
