// Module vqASN1Base, the structures: tASN1AbstractStruct, tASN1CustomStruct,
// tASN1CustomOFStruct, tASN1GenericStruct and the primitive base tASN1CustomData.
//
// (Placeholder until the structures land. What the DER coder calls on them: ClassRec of
// each class; tASN1CustomStruct: static TagIsExtension(tASN1StructClass aSelf, const
// tASN1TagDefinition&, int32_t aIndex, Cardinal aVersion), GetItemCount / GetItems through
// iASN1CustomStruct, the class functions MetaFieldCount / MetaFieldDefinition(Ptr) in the
// record; tASN1GenericStruct: the class function MetaCreatePrimitive and SetCls / SetTag;
// every structure: GetModified, UpdatePresent, GetConstructed.)
#pragma once

#include "vqASN1Base.Meta.h"
#include "vqASN1Base.Value.h"
#include "vqASN1Base.Coder.h"
