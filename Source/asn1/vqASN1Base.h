// Module vqASN1Base: the ASN.1 value model. Meta-descriptions and class records
// (vqASN1Base.Meta.h), the value base tASN1Base (vqASN1Base.Value.h), the coder base
// tASN1DataCoder (vqASN1Base.Coder.h), the structures (vqASN1Base.Struct.h), CHOICE values
// and open types (vqASN1Base.Choice.h) and the information objects (vqASN1Base.InfoObject.h).
#pragma once

#include "vqASN1Base.Meta.h"
#include "vqASN1Base.Value.h"
#include "vqASN1Base.Coder.h"
#include "vqASN1Base.Struct.h"
#include "vqASN1Base.Choice.h"
#include "vqASN1Base.InfoObject.h"
