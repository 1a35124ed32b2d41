#pragma once
// The MIPS R4300i instruction decoder: instruction ids, register numbers, the
// pseudo-instruction configuration and the decoded instruction. The one header
// code outside the decoder includes.

#include "rabbitizer/Config.h"
#include "rabbitizer/InstrId.h"
#include "rabbitizer/InstructionCpu.h"
#include "rabbitizer/Registers.h"
