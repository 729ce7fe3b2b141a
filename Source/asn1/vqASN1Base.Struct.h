// Module vqASN1Base, the structures: tASN1AbstractStruct, tASN1CustomStruct,
// tASN1CustomOFStruct, tASN1GenericStruct and the primitive base tASN1CustomData.
#pragma once

#include "vqASN1Base.Meta.h"
#include "vqASN1Base.Value.h"
#include "vqASN1Base.Coder.h"
