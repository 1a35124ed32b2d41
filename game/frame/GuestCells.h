#pragma once
// The typed guest cells as game code names them, the part of the prelude a
// memory map needs to declare its cells (execution/guest/GuestCell.h): a cell
// or a record field carries its type, and load, store and load_as take the
// width and sign from it. CellValue names the types a cell can hold, for a
// helper that takes or returns a cell of any of them.

#include "execution/guest/GuestCell.h"

namespace game {

using phc::guest::ArrayCell;
using phc::guest::ArrayField;
using phc::guest::Cell;
using phc::guest::CellValue;
using phc::guest::Field;
using phc::guest::load;
using phc::guest::load_as;
using phc::guest::store;
using phc::guest::TableCell;
using phc::guest::VectorCell;
using phc::guest::VectorField;

}  // namespace game
