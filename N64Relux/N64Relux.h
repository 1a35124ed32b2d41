#pragma once
// The MIPS translation library: mod symbol files and translation contexts,
// function analysis, the operation tables, the generator interface and the
// translation driver. The one header code outside the library includes.

#include "N64Relux/Analysis.h"
#include "N64Relux/CGenerator.h"
#include "N64Relux/Context.h"
#include "N64Relux/DecoderConfig.h"
#include "N64Relux/FunctionTranslation.h"
#include "N64Relux/Generator.h"
#include "N64Relux/LiveGenerator.h"
#include "N64Relux/ModSymbols.h"
#include "N64Relux/Operations.h"
