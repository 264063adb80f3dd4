#pragma once
// The power supply's status flags as the pages receive them.
#include "common/json.hpp"

namespace kx4800::core {

struct Hm310pStatus {
  bool lock = false;
  bool beep = false;
  bool ovp = false;
  bool ocp = false;
  bool opp = false;
};

// Keys in this order: lock, beep, ovp, ocp, opp.
inline void to_json(Json& json, const Hm310pStatus& status) {
  json = Json{{"lock", status.lock},
              {"beep", status.beep},
              {"ovp", status.ovp},
              {"ocp", status.ocp},
              {"opp", status.opp}};
}

}  // namespace kx4800::core
