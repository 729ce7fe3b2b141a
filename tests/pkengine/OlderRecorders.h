// Written by gen_older_recorders.py from the interface declarations; do not edit.
// Each override records its position among the operations its interface adds, and the
// last interface argument it received.
#pragma once

#include <vector>

#include "vqMPPKTypes.h"

namespace vqtest {

struct tCallLog {
  std::vector<int> fCalls;
  vq::IInterface* fLastArg = nullptr;  // the last counted argument received, uncounted
};

// vq::iMPIntegerConv: 17 operations
#define VQTEST_REC_IMPINTEGERCONV \
  void FromBase256(const TBytes&) override { fCalls.push_back(0); } \
  void FromBase256Window(const TBytes&, Integer, Integer) override { fCalls.push_back(1); } \
  void UFromBase256(const TBytes&) override { fCalls.push_back(2); } \
  void FromBase16(const AnsiString&) override { fCalls.push_back(3); } \
  void FromBase10(const AnsiString&) override { fCalls.push_back(4); } \
  void FromBaseB(Cardinal, const AnsiString&, const AnsiString&) override { fCalls.push_back(5); } \
  void FromInt32(Integer) override { fCalls.push_back(6); } \
  void FromUInt32(Cardinal) override { fCalls.push_back(7); } \
  void FromInt64(Int64) override { fCalls.push_back(8); } \
  TBytes ToBase256() override { fCalls.push_back(9); return {}; } \
  TBytes ToBase256Fixed(Cardinal) override { fCalls.push_back(10); return {}; } \
  void ToBase256Window(TBytes&, Integer, Integer) override { fCalls.push_back(11); } \
  void UToBase256(TBytes&, Integer, Integer) override { fCalls.push_back(12); } \
  AnsiString ToBase16() override { fCalls.push_back(13); return {}; } \
  AnsiString ToBase10() override { fCalls.push_back(14); return {}; } \
  AnsiString ToBaseB(Cardinal, const AnsiString&) override { fCalls.push_back(15); return {}; } \
  Int64 ToInt64() override { fCalls.push_back(16); return {}; } \

inline int CallAll(vq::iMPIntegerConv* aIntf) {
  { TBytes a0{}; aIntf->FromBase256(a0); }
  { TBytes a0{}; Integer a1{}; Integer a2{}; aIntf->FromBase256Window(a0, a1, a2); }
  { TBytes a0{}; aIntf->UFromBase256(a0); }
  { AnsiString a0{}; aIntf->FromBase16(a0); }
  { AnsiString a0{}; aIntf->FromBase10(a0); }
  { Cardinal a0{}; AnsiString a1{}; AnsiString a2{}; aIntf->FromBaseB(a0, a1, a2); }
  { Integer a0{}; aIntf->FromInt32(a0); }
  { Cardinal a0{}; aIntf->FromUInt32(a0); }
  { Int64 a0{}; aIntf->FromInt64(a0); }
  {  aIntf->ToBase256(); }
  { Cardinal a0{}; aIntf->ToBase256Fixed(a0); }
  { TBytes a0{}; Integer a1{}; Integer a2{}; aIntf->ToBase256Window(a0, a1, a2); }
  { TBytes a0{}; Integer a1{}; Integer a2{}; aIntf->UToBase256(a0, a1, a2); }
  {  aIntf->ToBase16(); }
  {  aIntf->ToBase10(); }
  { Cardinal a0{}; AnsiString a1{}; aIntf->ToBaseB(a0, a1); }
  {  aIntf->ToInt64(); }
  return 17;
}

// vq::iMPIntegerConv2: 7 operations
#define VQTEST_REC_IMPINTEGERCONV2 \
  void FromOctets(const TBytes&, Integer, Integer) override { fCalls.push_back(0); } \
  void FromUOctets(const TBytes&, Integer, Integer) override { fCalls.push_back(1); } \
  void ToOctets(TBytes&, Integer, Integer) override { fCalls.push_back(2); } \
  void ToUOctets(TBytes&, Integer, Integer) override { fCalls.push_back(3); } \
  void FromWords(const Cardinal*, Cardinal, bool) override { fCalls.push_back(4); } \
  bool ToWords(Cardinal*, Cardinal) override { fCalls.push_back(5); return {}; } \
  Integer OctetLength() override { fCalls.push_back(6); return {}; } \

inline int CallAll(vq::iMPIntegerConv2* aIntf) {
  { TBytes a0{}; Integer a1{}; Integer a2{}; aIntf->FromOctets(a0, a1, a2); }
  { TBytes a0{}; Integer a1{}; Integer a2{}; aIntf->FromUOctets(a0, a1, a2); }
  { TBytes a0{}; Integer a1{}; Integer a2{}; aIntf->ToOctets(a0, a1, a2); }
  { TBytes a0{}; Integer a1{}; Integer a2{}; aIntf->ToUOctets(a0, a1, a2); }
  { Cardinal* a0{}; Cardinal a1{}; bool a2{}; aIntf->FromWords(a0, a1, a2); }
  { Cardinal* a0{}; Cardinal a1{}; aIntf->ToWords(a0, a1); }
  {  aIntf->OctetLength(); }
  return 7;
}

// vq::iMPIntegerEx: 51 operations
#define VQTEST_REC_IMPINTEGEREX \
  bool IsZero() override { fCalls.push_back(0); return {}; } \
  bool IsOne() override { fCalls.push_back(1); return {}; } \
  bool IsOdd() override { fCalls.push_back(2); return {}; } \
  bool IsNegative() override { fCalls.push_back(3); return {}; } \
  Integer AbsCmp(const MPI& p0) override { fCalls.push_back(4); fLastArg = p0.get(); return {}; } \
  void Neg() override { fCalls.push_back(5); } \
  void Abs() override { fCalls.push_back(6); } \
  void AddInt32(Integer) override { fCalls.push_back(7); } \
  void AddUInt32(Cardinal) override { fCalls.push_back(8); } \
  void SubUInt32(Cardinal) override { fCalls.push_back(9); } \
  void MulUInt32(Cardinal) override { fCalls.push_back(10); } \
  Cardinal DivUInt32(Cardinal) override { fCalls.push_back(11); return {}; } \
  Cardinal ModUInt32(Cardinal) override { fCalls.push_back(12); return {}; } \
  void Add(const MPI& p0) override { fCalls.push_back(13); fLastArg = p0.get(); } \
  void Sub(const MPI& p0) override { fCalls.push_back(14); fLastArg = p0.get(); } \
  void Mul(const MPI& p0) override { fCalls.push_back(15); fLastArg = p0.get(); } \
  void Sqr() override { fCalls.push_back(16); } \
  void Div(const MPI& p0) override { fCalls.push_back(17); fLastArg = p0.get(); } \
  void Mod(const MPI& p0) override { fCalls.push_back(18); fLastArg = p0.get(); } \
  void DivRem(const MPI& p0, MPI&) override { fCalls.push_back(19); fLastArg = p0.get(); } \
  void Shl(Cardinal) override { fCalls.push_back(20); } \
  void Shr(Cardinal) override { fCalls.push_back(21); } \
  void Mask(Cardinal) override { fCalls.push_back(22); } \
  bool TestBit(Cardinal) override { fCalls.push_back(23); return {}; } \
  void SetBit(Cardinal, bool) override { fCalls.push_back(24); } \
  void AddMod(const MPI& p0, const MPI& p1) override { fCalls.push_back(25); fLastArg = p0.get(); fLastArg = p1.get(); } \
  void SubMod(const MPI& p0, const MPI& p1) override { fCalls.push_back(26); fLastArg = p0.get(); fLastArg = p1.get(); } \
  void MulMod(const MPI& p0, const MPI& p1) override { fCalls.push_back(27); fLastArg = p0.get(); fLastArg = p1.get(); } \
  void SqrMod(const MPI& p0) override { fCalls.push_back(28); fLastArg = p0.get(); } \
  void NegMod(const MPI& p0) override { fCalls.push_back(29); fLastArg = p0.get(); } \
  void ShlMod(Cardinal, const MPI& p1) override { fCalls.push_back(30); fLastArg = p1.get(); } \
  void ExpMod(const MPI& p0, const MPI& p1) override { fCalls.push_back(31); fLastArg = p0.get(); fLastArg = p1.get(); } \
  bool InvMod(const MPI& p0) override { fCalls.push_back(32); fLastArg = p0.get(); return {}; } \
  bool DivMod(const MPI& p0, const MPI& p1) override { fCalls.push_back(33); fLastArg = p0.get(); fLastArg = p1.get(); return {}; } \
  void GCD(const MPI& p0) override { fCalls.push_back(34); fLastArg = p0.get(); } \
  void LCM(const MPI& p0) override { fCalls.push_back(35); fLastArg = p0.get(); } \
  void ExtGCD(const MPI& p0, MPI&, MPI&) override { fCalls.push_back(36); fLastArg = p0.get(); } \
  Integer JacobiSymbol(const MPI& p0) override { fCalls.push_back(37); fLastArg = p0.get(); return {}; } \
  Integer LegendreSymbol(const MPI& p0) override { fCalls.push_back(38); fLastArg = p0.get(); return {}; } \
  bool SqrtModPrime(const MPI& p0) override { fCalls.push_back(39); fLastArg = p0.get(); return {}; } \
  void Sqrt() override { fCalls.push_back(40); } \
  bool IsPerfectSquare() override { fCalls.push_back(41); return {}; } \
  bool TrialDiv(Integer) override { fCalls.push_back(42); return {}; } \
  bool MillerRabinTest(Integer) override { fCalls.push_back(43); return {}; } \
  bool LucasTest() override { fCalls.push_back(44); return {}; } \
  bool IsProbablePrime() override { fCalls.push_back(45); return {}; } \
  bool NextPrime(const tGetTerminate&) override { fCalls.push_back(46); return {}; } \
  void Random(Cardinal) override { fCalls.push_back(47); } \
  void RandomBelow(const MPI& p0) override { fCalls.push_back(48); fLastArg = p0.get(); } \
  void CRTCombine(const MPI& p0, const MPI& p1, const MPI& p2, const MPI& p3, const MPI& p4) override { fCalls.push_back(49); fLastArg = p0.get(); fLastArg = p1.get(); fLastArg = p2.get(); fLastArg = p3.get(); fLastArg = p4.get(); } \
  void Swap(const MPI& p0) override { fCalls.push_back(50); fLastArg = p0.get(); } \

inline int CallAll(vq::iMPIntegerEx* aIntf) {
  {  aIntf->IsZero(); }
  {  aIntf->IsOne(); }
  {  aIntf->IsOdd(); }
  {  aIntf->IsNegative(); }
  { MPI a0{}; aIntf->AbsCmp(a0); }
  {  aIntf->Neg(); }
  {  aIntf->Abs(); }
  { Integer a0{}; aIntf->AddInt32(a0); }
  { Cardinal a0{}; aIntf->AddUInt32(a0); }
  { Cardinal a0{}; aIntf->SubUInt32(a0); }
  { Cardinal a0{}; aIntf->MulUInt32(a0); }
  { Cardinal a0{}; aIntf->DivUInt32(a0); }
  { Cardinal a0{}; aIntf->ModUInt32(a0); }
  { MPI a0{}; aIntf->Add(a0); }
  { MPI a0{}; aIntf->Sub(a0); }
  { MPI a0{}; aIntf->Mul(a0); }
  {  aIntf->Sqr(); }
  { MPI a0{}; aIntf->Div(a0); }
  { MPI a0{}; aIntf->Mod(a0); }
  { MPI a0{}; MPI a1{}; aIntf->DivRem(a0, a1); }
  { Cardinal a0{}; aIntf->Shl(a0); }
  { Cardinal a0{}; aIntf->Shr(a0); }
  { Cardinal a0{}; aIntf->Mask(a0); }
  { Cardinal a0{}; aIntf->TestBit(a0); }
  { Cardinal a0{}; bool a1{}; aIntf->SetBit(a0, a1); }
  { MPI a0{}; MPI a1{}; aIntf->AddMod(a0, a1); }
  { MPI a0{}; MPI a1{}; aIntf->SubMod(a0, a1); }
  { MPI a0{}; MPI a1{}; aIntf->MulMod(a0, a1); }
  { MPI a0{}; aIntf->SqrMod(a0); }
  { MPI a0{}; aIntf->NegMod(a0); }
  { Cardinal a0{}; MPI a1{}; aIntf->ShlMod(a0, a1); }
  { MPI a0{}; MPI a1{}; aIntf->ExpMod(a0, a1); }
  { MPI a0{}; aIntf->InvMod(a0); }
  { MPI a0{}; MPI a1{}; aIntf->DivMod(a0, a1); }
  { MPI a0{}; aIntf->GCD(a0); }
  { MPI a0{}; aIntf->LCM(a0); }
  { MPI a0{}; MPI a1{}; MPI a2{}; aIntf->ExtGCD(a0, a1, a2); }
  { MPI a0{}; aIntf->JacobiSymbol(a0); }
  { MPI a0{}; aIntf->LegendreSymbol(a0); }
  { MPI a0{}; aIntf->SqrtModPrime(a0); }
  {  aIntf->Sqrt(); }
  {  aIntf->IsPerfectSquare(); }
  { Integer a0{}; aIntf->TrialDiv(a0); }
  { Integer a0{}; aIntf->MillerRabinTest(a0); }
  {  aIntf->LucasTest(); }
  {  aIntf->IsProbablePrime(); }
  { tGetTerminate a0{}; aIntf->NextPrime(a0); }
  { Cardinal a0{}; aIntf->Random(a0); }
  { MPI a0{}; aIntf->RandomBelow(a0); }
  { MPI a0{}; MPI a1{}; MPI a2{}; MPI a3{}; MPI a4{}; aIntf->CRTCombine(a0, a1, a2, a3, a4); }
  { MPI a0{}; aIntf->Swap(a0); }
  return 51;
}

// vq::iMPIntegerEx2: 32 operations
#define VQTEST_REC_IMPINTEGEREX2 \
  MPI NegTo() override { fCalls.push_back(0); return {}; } \
  MPI AbsTo() override { fCalls.push_back(1); return {}; } \
  MPI AddTo(const MPI& p0) override { fCalls.push_back(2); fLastArg = p0.get(); return {}; } \
  MPI SubTo(const MPI& p0) override { fCalls.push_back(3); fLastArg = p0.get(); return {}; } \
  MPI MulTo(const MPI& p0) override { fCalls.push_back(4); fLastArg = p0.get(); return {}; } \
  MPI SqrTo() override { fCalls.push_back(5); return {}; } \
  MPI DivTo(const MPI& p0) override { fCalls.push_back(6); fLastArg = p0.get(); return {}; } \
  MPI ModTo(const MPI& p0) override { fCalls.push_back(7); fLastArg = p0.get(); return {}; } \
  MPI DivRemTo(const MPI& p0, MPI&) override { fCalls.push_back(8); fLastArg = p0.get(); return {}; } \
  MPI ShlTo(Cardinal) override { fCalls.push_back(9); return {}; } \
  MPI ShrTo(Cardinal) override { fCalls.push_back(10); return {}; } \
  MPI MaskTo(Cardinal) override { fCalls.push_back(11); return {}; } \
  MPI AddUInt32To(Cardinal) override { fCalls.push_back(12); return {}; } \
  MPI MulUInt32To(Cardinal) override { fCalls.push_back(13); return {}; } \
  Cardinal RemUInt32(Cardinal) override { fCalls.push_back(14); return {}; } \
  MPI AddModTo(const MPI& p0, const MPI& p1) override { fCalls.push_back(15); fLastArg = p0.get(); fLastArg = p1.get(); return {}; } \
  MPI SubModTo(const MPI& p0, const MPI& p1) override { fCalls.push_back(16); fLastArg = p0.get(); fLastArg = p1.get(); return {}; } \
  MPI MulModTo(const MPI& p0, const MPI& p1) override { fCalls.push_back(17); fLastArg = p0.get(); fLastArg = p1.get(); return {}; } \
  MPI SqrModTo(const MPI& p0) override { fCalls.push_back(18); fLastArg = p0.get(); return {}; } \
  MPI NegModTo(const MPI& p0) override { fCalls.push_back(19); fLastArg = p0.get(); return {}; } \
  MPI ExpModTo(const MPI& p0, const MPI& p1) override { fCalls.push_back(20); fLastArg = p0.get(); fLastArg = p1.get(); return {}; } \
  MPI InvModTo(const MPI& p0) override { fCalls.push_back(21); fLastArg = p0.get(); return {}; } \
  MPI GCDTo(const MPI& p0) override { fCalls.push_back(22); fLastArg = p0.get(); return {}; } \
  MPI LCMTo(const MPI& p0) override { fCalls.push_back(23); fLastArg = p0.get(); return {}; } \
  MPI SqrtModPrimeTo(const MPI& p0) override { fCalls.push_back(24); fLastArg = p0.get(); return {}; } \
  bool IsZero() override { fCalls.push_back(25); return {}; } \
  bool IsOne() override { fCalls.push_back(26); return {}; } \
  bool IsOdd() override { fCalls.push_back(27); return {}; } \
  Integer AbsCmp(const MPI& p0) override { fCalls.push_back(28); fLastArg = p0.get(); return {}; } \
  bool TestBit(Cardinal) override { fCalls.push_back(29); return {}; } \
  Cardinal BitLength() override { fCalls.push_back(30); return {}; } \
  bool PrimeTest(Integer) override { fCalls.push_back(31); return {}; } \

inline int CallAll(vq::iMPIntegerEx2* aIntf) {
  {  aIntf->NegTo(); }
  {  aIntf->AbsTo(); }
  { MPI a0{}; aIntf->AddTo(a0); }
  { MPI a0{}; aIntf->SubTo(a0); }
  { MPI a0{}; aIntf->MulTo(a0); }
  {  aIntf->SqrTo(); }
  { MPI a0{}; aIntf->DivTo(a0); }
  { MPI a0{}; aIntf->ModTo(a0); }
  { MPI a0{}; MPI a1{}; aIntf->DivRemTo(a0, a1); }
  { Cardinal a0{}; aIntf->ShlTo(a0); }
  { Cardinal a0{}; aIntf->ShrTo(a0); }
  { Cardinal a0{}; aIntf->MaskTo(a0); }
  { Cardinal a0{}; aIntf->AddUInt32To(a0); }
  { Cardinal a0{}; aIntf->MulUInt32To(a0); }
  { Cardinal a0{}; aIntf->RemUInt32(a0); }
  { MPI a0{}; MPI a1{}; aIntf->AddModTo(a0, a1); }
  { MPI a0{}; MPI a1{}; aIntf->SubModTo(a0, a1); }
  { MPI a0{}; MPI a1{}; aIntf->MulModTo(a0, a1); }
  { MPI a0{}; aIntf->SqrModTo(a0); }
  { MPI a0{}; aIntf->NegModTo(a0); }
  { MPI a0{}; MPI a1{}; aIntf->ExpModTo(a0, a1); }
  { MPI a0{}; aIntf->InvModTo(a0); }
  { MPI a0{}; aIntf->GCDTo(a0); }
  { MPI a0{}; aIntf->LCMTo(a0); }
  { MPI a0{}; aIntf->SqrtModPrimeTo(a0); }
  {  aIntf->IsZero(); }
  {  aIntf->IsOne(); }
  {  aIntf->IsOdd(); }
  { MPI a0{}; aIntf->AbsCmp(a0); }
  { Cardinal a0{}; aIntf->TestBit(a0); }
  {  aIntf->BitLength(); }
  { Integer a0{}; aIntf->PrimeTest(a0); }
  return 32;
}

// vq::iMPFiniteFieldElement: 31 operations
#define VQTEST_REC_IMPFINITEFIELDELEMENT \
  IPtr<iMPIntegerEx2> GetPrime() override { fCalls.push_back(0); return {}; } \
  void SetPrime(const IPtr<iMPIntegerEx2>& p0) override { fCalls.push_back(1); fLastArg = p0.get(); } \
  void FieldAdd(const MPI& p0) override { fCalls.push_back(2); fLastArg = p0.get(); } \
  void FieldSub(const MPI& p0) override { fCalls.push_back(3); fLastArg = p0.get(); } \
  void FieldMul(const MPI& p0) override { fCalls.push_back(4); fLastArg = p0.get(); } \
  void FieldSqr() override { fCalls.push_back(5); } \
  void FieldNeg() override { fCalls.push_back(6); } \
  bool FieldInv() override { fCalls.push_back(7); return {}; } \
  bool FieldDiv(const MPI& p0) override { fCalls.push_back(8); fLastArg = p0.get(); return {}; } \
  void FieldExp(const MPI& p0) override { fCalls.push_back(9); fLastArg = p0.get(); } \
  bool FieldSqrt() override { fCalls.push_back(10); return {}; } \
  void FieldHalve() override { fCalls.push_back(11); } \
  void FieldDouble() override { fCalls.push_back(12); } \
  void FieldTriple() override { fCalls.push_back(13); } \
  void FieldAddUInt32(Cardinal) override { fCalls.push_back(14); } \
  void FieldMulUInt32(Cardinal) override { fCalls.push_back(15); } \
  bool FieldIsZero() override { fCalls.push_back(16); return {}; } \
  bool FieldIsOne() override { fCalls.push_back(17); return {}; } \
  bool FieldEquals(const MPI& p0) override { fCalls.push_back(18); fLastArg = p0.get(); return {}; } \
  bool FieldIsSquare() override { fCalls.push_back(19); return {}; } \
  Integer FieldLegendre() override { fCalls.push_back(20); return {}; } \
  void Reduce() override { fCalls.push_back(21); } \
  void SetOne() override { fCalls.push_back(22); } \
  void SetZero() override { fCalls.push_back(23); } \
  void FieldRandom() override { fCalls.push_back(24); } \
  void ToMontgomery() override { fCalls.push_back(25); } \
  void FromMontgomery() override { fCalls.push_back(26); } \
  bool GetMontgomery() override { fCalls.push_back(27); return {}; } \
  void SetMontgomery(bool) override { fCalls.push_back(28); } \
  void FieldAssign(const MPI& p0) override { fCalls.push_back(29); fLastArg = p0.get(); } \
  Integer FieldCompare(const MPI& p0) override { fCalls.push_back(30); fLastArg = p0.get(); return {}; } \

inline int CallAll(vq::iMPFiniteFieldElement* aIntf) {
  {  aIntf->GetPrime(); }
  { IPtr<iMPIntegerEx2> a0{}; aIntf->SetPrime(a0); }
  { MPI a0{}; aIntf->FieldAdd(a0); }
  { MPI a0{}; aIntf->FieldSub(a0); }
  { MPI a0{}; aIntf->FieldMul(a0); }
  {  aIntf->FieldSqr(); }
  {  aIntf->FieldNeg(); }
  {  aIntf->FieldInv(); }
  { MPI a0{}; aIntf->FieldDiv(a0); }
  { MPI a0{}; aIntf->FieldExp(a0); }
  {  aIntf->FieldSqrt(); }
  {  aIntf->FieldHalve(); }
  {  aIntf->FieldDouble(); }
  {  aIntf->FieldTriple(); }
  { Cardinal a0{}; aIntf->FieldAddUInt32(a0); }
  { Cardinal a0{}; aIntf->FieldMulUInt32(a0); }
  {  aIntf->FieldIsZero(); }
  {  aIntf->FieldIsOne(); }
  { MPI a0{}; aIntf->FieldEquals(a0); }
  {  aIntf->FieldIsSquare(); }
  {  aIntf->FieldLegendre(); }
  {  aIntf->Reduce(); }
  {  aIntf->SetOne(); }
  {  aIntf->SetZero(); }
  {  aIntf->FieldRandom(); }
  {  aIntf->ToMontgomery(); }
  {  aIntf->FromMontgomery(); }
  {  aIntf->GetMontgomery(); }
  { bool a0{}; aIntf->SetMontgomery(a0); }
  { MPI a0{}; aIntf->FieldAssign(a0); }
  { MPI a0{}; aIntf->FieldCompare(a0); }
  return 31;
}

// vq::iMPFiniteFieldElement2: 21 operations
#define VQTEST_REC_IMPFINITEFIELDELEMENT2 \
  IPtr<iMPIntegerEx2> GetPrime() override { fCalls.push_back(0); return {}; } \
  void SetPrime(const IPtr<iMPIntegerEx2>& p0) override { fCalls.push_back(1); fLastArg = p0.get(); } \
  MPI FieldAddTo(const MPI& p0) override { fCalls.push_back(2); fLastArg = p0.get(); return {}; } \
  MPI FieldSubTo(const MPI& p0) override { fCalls.push_back(3); fLastArg = p0.get(); return {}; } \
  MPI FieldMulTo(const MPI& p0) override { fCalls.push_back(4); fLastArg = p0.get(); return {}; } \
  MPI FieldSqrTo() override { fCalls.push_back(5); return {}; } \
  MPI FieldNegTo() override { fCalls.push_back(6); return {}; } \
  MPI FieldInvTo() override { fCalls.push_back(7); return {}; } \
  MPI FieldDivTo(const MPI& p0) override { fCalls.push_back(8); fLastArg = p0.get(); return {}; } \
  MPI FieldExpTo(const MPI& p0) override { fCalls.push_back(9); fLastArg = p0.get(); return {}; } \
  MPI FieldSqrtTo() override { fCalls.push_back(10); return {}; } \
  MPI FieldHalveTo() override { fCalls.push_back(11); return {}; } \
  MPI FieldDoubleTo() override { fCalls.push_back(12); return {}; } \
  bool FieldIsZero() override { fCalls.push_back(13); return {}; } \
  bool FieldIsOne() override { fCalls.push_back(14); return {}; } \
  bool FieldEquals(const MPI& p0) override { fCalls.push_back(15); fLastArg = p0.get(); return {}; } \
  bool FieldIsSquare() override { fCalls.push_back(16); return {}; } \
  void Reduce() override { fCalls.push_back(17); } \
  void FieldRandom() override { fCalls.push_back(18); } \
  void FieldAssign(const MPI& p0) override { fCalls.push_back(19); fLastArg = p0.get(); } \
  Integer FieldCompare(const MPI& p0) override { fCalls.push_back(20); fLastArg = p0.get(); return {}; } \

inline int CallAll(vq::iMPFiniteFieldElement2* aIntf) {
  {  aIntf->GetPrime(); }
  { IPtr<iMPIntegerEx2> a0{}; aIntf->SetPrime(a0); }
  { MPI a0{}; aIntf->FieldAddTo(a0); }
  { MPI a0{}; aIntf->FieldSubTo(a0); }
  { MPI a0{}; aIntf->FieldMulTo(a0); }
  {  aIntf->FieldSqrTo(); }
  {  aIntf->FieldNegTo(); }
  {  aIntf->FieldInvTo(); }
  { MPI a0{}; aIntf->FieldDivTo(a0); }
  { MPI a0{}; aIntf->FieldExpTo(a0); }
  {  aIntf->FieldSqrtTo(); }
  {  aIntf->FieldHalveTo(); }
  {  aIntf->FieldDoubleTo(); }
  {  aIntf->FieldIsZero(); }
  {  aIntf->FieldIsOne(); }
  { MPI a0{}; aIntf->FieldEquals(a0); }
  {  aIntf->FieldIsSquare(); }
  {  aIntf->Reduce(); }
  {  aIntf->FieldRandom(); }
  { MPI a0{}; aIntf->FieldAssign(a0); }
  { MPI a0{}; aIntf->FieldCompare(a0); }
  return 21;
}

// vq::iPrimeGenParams: 5 operations
#define VQTEST_REC_IPRIMEGENPARAMS \
  Cardinal GetBitSize() override { fCalls.push_back(0); return {}; } \
  void SetBitSize(Cardinal) override { fCalls.push_back(1); } \
  tPrimeAlgo GetAlgo() override { fCalls.push_back(2); return {}; } \
  tGetTerminate GetTerminate() override { fCalls.push_back(3); return {}; } \
  void SetTerminate(const tGetTerminate&) override { fCalls.push_back(4); } \

inline int CallAll(vq::iPrimeGenParams* aIntf) {
  {  aIntf->GetBitSize(); }
  { Cardinal a0{}; aIntf->SetBitSize(a0); }
  {  aIntf->GetAlgo(); }
  {  aIntf->GetTerminate(); }
  { tGetTerminate a0{}; aIntf->SetTerminate(a0); }
  return 5;
}

// vq::iStandardPrimeParams: 8 operations
#define VQTEST_REC_ISTANDARDPRIMEPARAMS \
  MPI GetF() override { fCalls.push_back(0); return {}; } \
  void SetF(const MPI& p0) override { fCalls.push_back(1); fLastArg = p0.get(); } \
  Cardinal GetMod8() override { fCalls.push_back(2); return {}; } \
  void SetMod8(Cardinal) override { fCalls.push_back(3); } \
  Integer GetIterations() override { fCalls.push_back(4); return {}; } \
  void SetIterations(Integer) override { fCalls.push_back(5); } \
  Integer GetTrialDivisions() override { fCalls.push_back(6); return {}; } \
  void SetTrialDivisions(Integer) override { fCalls.push_back(7); } \

inline int CallAll(vq::iStandardPrimeParams* aIntf) {
  {  aIntf->GetF(); }
  { MPI a0{}; aIntf->SetF(a0); }
  {  aIntf->GetMod8(); }
  { Cardinal a0{}; aIntf->SetMod8(a0); }
  {  aIntf->GetIterations(); }
  { Integer a0{}; aIntf->SetIterations(a0); }
  {  aIntf->GetTrialDivisions(); }
  { Integer a0{}; aIntf->SetTrialDivisions(a0); }
  return 8;
}

// vq::iStrongPrimeParams: 6 operations
#define VQTEST_REC_ISTRONGPRIMEPARAMS \
  MPI GetR() override { fCalls.push_back(0); return {}; } \
  MPI GetS() override { fCalls.push_back(1); return {}; } \
  MPI GetT() override { fCalls.push_back(2); return {}; } \
  Cardinal GetRBitSize() override { fCalls.push_back(3); return {}; } \
  Cardinal GetSBitSize() override { fCalls.push_back(4); return {}; } \
  Cardinal GetTBitSize() override { fCalls.push_back(5); return {}; } \

inline int CallAll(vq::iStrongPrimeParams* aIntf) {
  {  aIntf->GetR(); }
  {  aIntf->GetS(); }
  {  aIntf->GetT(); }
  {  aIntf->GetRBitSize(); }
  {  aIntf->GetSBitSize(); }
  {  aIntf->GetTBitSize(); }
  return 6;
}

// vq::ISubGroupParams: 10 operations
#define VQTEST_REC_ISUBGROUPPARAMS \
  MPI GetQ() override { fCalls.push_back(0); return {}; } \
  void SetQ(const MPI& p0) override { fCalls.push_back(1); fLastArg = p0.get(); } \
  Cardinal GetQBitSize() override { fCalls.push_back(2); return {}; } \
  void SetQBitSize(Cardinal) override { fCalls.push_back(3); } \
  MPI GetJ() override { fCalls.push_back(4); return {}; } \
  void SetJ(const MPI& p0) override { fCalls.push_back(5); fLastArg = p0.get(); } \
  MPI GetG() override { fCalls.push_back(6); return {}; } \
  void SetG(const MPI& p0) override { fCalls.push_back(7); fLastArg = p0.get(); } \
  TBytes GetSeed() override { fCalls.push_back(8); return {}; } \
  void SetSeed(const TBytes&) override { fCalls.push_back(9); } \

inline int CallAll(vq::ISubGroupParams* aIntf) {
  {  aIntf->GetQ(); }
  { MPI a0{}; aIntf->SetQ(a0); }
  {  aIntf->GetQBitSize(); }
  { Cardinal a0{}; aIntf->SetQBitSize(a0); }
  {  aIntf->GetJ(); }
  { MPI a0{}; aIntf->SetJ(a0); }
  {  aIntf->GetG(); }
  { MPI a0{}; aIntf->SetG(a0); }
  {  aIntf->GetSeed(); }
  { TBytes a0{}; aIntf->SetSeed(a0); }
  return 10;
}

// vq::IDSAParams: 6 operations
#define VQTEST_REC_IDSAPARAMS \
  TBytes GetSeed() override { fCalls.push_back(0); return {}; } \
  void SetSeed(const TBytes&) override { fCalls.push_back(1); } \
  Integer GetCounter() override { fCalls.push_back(2); return {}; } \
  void SetCounter(Integer) override { fCalls.push_back(3); } \
  MPI GetH() override { fCalls.push_back(4); return {}; } \
  void SetH(const MPI& p0) override { fCalls.push_back(5); fLastArg = p0.get(); } \

inline int CallAll(vq::IDSAParams* aIntf) {
  {  aIntf->GetSeed(); }
  { TBytes a0{}; aIntf->SetSeed(a0); }
  {  aIntf->GetCounter(); }
  { Integer a0{}; aIntf->SetCounter(a0); }
  {  aIntf->GetH(); }
  { MPI a0{}; aIntf->SetH(a0); }
  return 6;
}

// vq::iMaurerParams: 2 operations
#define VQTEST_REC_IMAURERPARAMS \
  Integer GetRelativeSize() override { fCalls.push_back(0); return {}; } \
  void SetRelativeSize(Integer) override { fCalls.push_back(1); } \

inline int CallAll(vq::iMaurerParams* aIntf) {
  {  aIntf->GetRelativeSize(); }
  { Integer a0{}; aIntf->SetRelativeSize(a0); }
  return 2;
}

// vq::mppk::iKeyAndCertStore: 4 operations
#define VQTEST_REC_IKEYANDCERTSTORE \
  bool FindPrivateKey(const TBytes&, IPtr<vq::mppk::iMPPrivateKey>&) override { fCalls.push_back(0); return {}; } \
  bool FindCertificate(const IPtr<iMPPublicKey>& p0, TBytes&) override { fCalls.push_back(1); fLastArg = p0.get(); return {}; } \
  bool AddKeyAndCert(const IPtr<vq::mppk::iMPPrivateKey>& p0, const TBytes&) override { fCalls.push_back(2); fLastArg = p0.get(); return {}; } \
  bool RemoveKeyAndCert(const TBytes&) override { fCalls.push_back(3); return {}; } \

inline int CallAll(vq::mppk::iKeyAndCertStore* aIntf) {
  { TBytes a0{}; IPtr<vq::mppk::iMPPrivateKey> a1{}; aIntf->FindPrivateKey(a0, a1); }
  { IPtr<iMPPublicKey> a0{}; TBytes a1{}; aIntf->FindCertificate(a0, a1); }
  { IPtr<vq::mppk::iMPPrivateKey> a0{}; TBytes a1{}; aIntf->AddKeyAndCert(a0, a1); }
  { TBytes a0{}; aIntf->RemoveKeyAndCert(a0); }
  return 4;
}

// vq::iVdMPDLArith: 37 operations
#define VQTEST_REC_IVDMPDLARITH \
  vq::iVdMPDLArith::Priv NewPrivateKey(const vq::iVdMPDLArith::Params& p0) override { fCalls.push_back(0); fLastArg = p0.get(); return {}; } \
  vq::iVdMPDLArith::Publ NewPublicKey(const vq::iVdMPDLArith::Params& p0) override { fCalls.push_back(1); fLastArg = p0.get(); return {}; } \
  TBytes FieldElementToBytes(const GE&, const vq::iVdMPDLArith::Params& p1) override { fCalls.push_back(2); fLastArg = p1.get(); return {}; } \
  bool FieldElementToBytes(const GE&, const vq::iVdMPDLArith::Params& p1, const TBytes&, Integer, Integer&) override { fCalls.push_back(3); fLastArg = p1.get(); return {}; } \
  GE BytesToFieldElement(const TBytes&, const vq::iVdMPDLArith::Params& p1) override { fCalls.push_back(4); fLastArg = p1.get(); return {}; } \
  GE BytesToFieldElement(const TBytes&, Integer, Integer, const vq::iVdMPDLArith::Params& p3) override { fCalls.push_back(5); fLastArg = p3.get(); return {}; } \
  bool KeyAgreementScheme_DH1(const vq::iVdMPDLArith::Priv& p0, const GE&, const vq::iVdMPDLArith::Key& p2, bool, tHashAlgorithm, tKeyDerivation, Integer, vq::iVdMPDLArith::Key&, const vq::iVdMPDLArith::Tag& p8, const vq::iVdMPDLArith::Tag& p9) override { fCalls.push_back(6); fLastArg = p0.get(); fLastArg = p2.get(); fLastArg = p8.get(); fLastArg = p9.get(); return {}; } \
  bool KeyAgreementScheme_DH2(const vq::iVdMPDLArith::Priv& p0, const vq::iVdMPDLArith::Priv& p1, const GE&, const GE&, const vq::iVdMPDLArith::Key& p4, bool, bool, tHashAlgorithm, tKeyDerivation, Integer, vq::iVdMPDLArith::Key&, const vq::iVdMPDLArith::Tag& p11, const vq::iVdMPDLArith::Tag& p12) override { fCalls.push_back(7); fLastArg = p0.get(); fLastArg = p1.get(); fLastArg = p4.get(); fLastArg = p11.get(); fLastArg = p12.get(); return {}; } \
  bool KeyAgreementScheme_MQV(const vq::iVdMPDLArith::Priv& p0, const DSI&, const GE&, const GE&, const GE&, const vq::iVdMPDLArith::Key& p5, bool, tHashAlgorithm, tKeyDerivation, Integer, vq::iVdMPDLArith::Key&, const vq::iVdMPDLArith::Tag& p11, const vq::iVdMPDLArith::Tag& p12) override { fCalls.push_back(8); fLastArg = p0.get(); fLastArg = p5.get(); fLastArg = p11.get(); fLastArg = p12.get(); return {}; } \
  DSI EncodingMethodForSignatureWithAppendix1(const TBytes&, Integer, Integer, tHashAlgorithm, Cardinal) override { fCalls.push_back(9); return {}; } \
  bool DecodingMethodForSignatureWithAppendix1(const DSI&, const TBytes&, Integer, Integer, tHashAlgorithm, Cardinal) override { fCalls.push_back(10); return {}; } \
  Integer SignatureLength(const IPtr<iDLKey>& p0) override { fCalls.push_back(11); fLastArg = p0.get(); return {}; } \
  Integer SSASignatureGeneration(const vq::iVdMPDLArith::Priv& p0, const TBytes&, Integer, Integer, tHashAlgorithm, bool, bool, const TBytes&, Integer, Integer) override { fCalls.push_back(12); fLastArg = p0.get(); return {}; } \
  Integer SSASignatureGeneration(const vq::iVdMPDLArith::Priv& p0, const TBytes&, tHashAlgorithm, bool, bool, TBytes&) override { fCalls.push_back(13); fLastArg = p0.get(); return {}; } \
  Integer SSASignatureGeneration(const vq::iVdMPDLArith::Priv& p0, const vq::iVdMPDLArith::Key& p1, tHashAlgorithm, bool, bool, vq::iVdMPDLArith::Key&) override { fCalls.push_back(14); fLastArg = p0.get(); fLastArg = p1.get(); return {}; } \
  Integer SSASignatureGeneration(const vq::iVdMPDLArith::Priv& p0, const TBytes&, Integer, Integer, tHashAlgorithm, bool, const TBytes&, Integer, Integer) override { fCalls.push_back(15); fLastArg = p0.get(); return {}; } \
  Integer SSASignatureGeneration(const vq::iVdMPDLArith::Priv& p0, const TBytes&, tHashAlgorithm, bool, TBytes&) override { fCalls.push_back(16); fLastArg = p0.get(); return {}; } \
  bool SSASignatureVerification(const vq::iVdMPDLArith::Publ& p0, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, bool, tHashAlgorithm, bool) override { fCalls.push_back(17); fLastArg = p0.get(); return {}; } \
  bool SSASignatureVerification(const vq::iVdMPDLArith::Publ& p0, const TBytes&, const TBytes&, bool, tHashAlgorithm, bool) override { fCalls.push_back(18); fLastArg = p0.get(); return {}; } \
  bool SSASignatureVerification(const vq::iVdMPDLArith::Publ& p0, const vq::iVdMPDLArith::Key& p1, const vq::iVdMPDLArith::Key& p2, bool, tHashAlgorithm, bool) override { fCalls.push_back(19); fLastArg = p0.get(); fLastArg = p1.get(); fLastArg = p2.get(); return {}; } \
  bool SSASignatureVerification(const vq::iVdMPDLArith::Publ& p0, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, bool, tHashAlgorithm) override { fCalls.push_back(20); fLastArg = p0.get(); return {}; } \
  bool SSASignatureVerification(const vq::iVdMPDLArith::Publ& p0, const TBytes&, const TBytes&, bool, tHashAlgorithm) override { fCalls.push_back(21); fLastArg = p0.get(); return {}; } \
  void IntegratedEncryption(const vq::iVdMPDLArith::Publ& p0, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm, GE&, TBytes&, TBytes&) override { fCalls.push_back(22); fLastArg = p0.get(); } \
  void IntegratedEncryption(const vq::iVdMPDLArith::Publ& p0, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm, tCipherClass, Integer, GE&, TBytes&, TBytes&) override { fCalls.push_back(23); fLastArg = p0.get(); } \
  bool IntegratedDecryption(const vq::iVdMPDLArith::Priv& p0, const GE&, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm, const TBytes&, Integer, Integer&) override { fCalls.push_back(24); fLastArg = p0.get(); return {}; } \
  bool IntegratedDecryption(const vq::iVdMPDLArith::Priv& p0, const GE&, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm, tCipherClass, Integer, const TBytes&, Integer, Integer&) override { fCalls.push_back(25); fLastArg = p0.get(); return {}; } \
  void NewKeys(const vq::iVdMPDLArith::Params& p0, DSI&, GE&) override { fCalls.push_back(26); fLastArg = p0.get(); } \
  void NewKeys(const vq::iVdMPDLArith::Params& p0, vq::iVdMPDLArith::Priv&, GE&) override { fCalls.push_back(27); fLastArg = p0.get(); } \
  void KDF1(const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm, const TBytes&, Integer, Integer) override { fCalls.push_back(28); } \
  vq::iVdMPDLArith::Key KDF1(const vq::iVdMPDLArith::Key& p0, const vq::iVdMPDLArith::Key& p1, tHashAlgorithm, Integer) override { fCalls.push_back(29); fLastArg = p0.get(); fLastArg = p1.get(); return {}; } \
  void KDF2(const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm, const TBytes&, Integer, Integer) override { fCalls.push_back(30); } \
  vq::iVdMPDLArith::Key KDF2(const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm, Integer) override { fCalls.push_back(31); return {}; } \
  vq::iVdMPDLArith::Key KDF2(const vq::iVdMPDLArith::Key& p0, const vq::iVdMPDLArith::Key& p1, tHashAlgorithm, Integer) override { fCalls.push_back(32); fLastArg = p0.get(); fLastArg = p1.get(); return {}; } \
  void KDFX9_42ASN1BER(const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm, const TBytes&, Integer, Integer) override { fCalls.push_back(33); } \
  vq::iVdMPDLArith::Key KDFX9_42ASN1BER(const vq::iVdMPDLArith::Key& p0, const vq::iVdMPDLArith::Key& p1, tHashAlgorithm, Integer) override { fCalls.push_back(34); fLastArg = p0.get(); fLastArg = p1.get(); return {}; } \
  void KDFX9_42Concatenation(const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm, const TBytes&, Integer, Integer) override { fCalls.push_back(35); } \
  vq::iVdMPDLArith::Key KDFX9_42Concatenation(const vq::iVdMPDLArith::Key& p0, const vq::iVdMPDLArith::Key& p1, tHashAlgorithm, Integer) override { fCalls.push_back(36); fLastArg = p0.get(); fLastArg = p1.get(); return {}; } \

inline int CallAll(vq::iVdMPDLArith* aIntf) {
  { vq::iVdMPDLArith::Params a0{}; aIntf->NewPrivateKey(a0); }
  { vq::iVdMPDLArith::Params a0{}; aIntf->NewPublicKey(a0); }
  { GE a0{}; vq::iVdMPDLArith::Params a1{}; aIntf->FieldElementToBytes(a0, a1); }
  { GE a0{}; vq::iVdMPDLArith::Params a1{}; TBytes a2{}; Integer a3{}; Integer a4{}; aIntf->FieldElementToBytes(a0, a1, a2, a3, a4); }
  { TBytes a0{}; vq::iVdMPDLArith::Params a1{}; aIntf->BytesToFieldElement(a0, a1); }
  { TBytes a0{}; Integer a1{}; Integer a2{}; vq::iVdMPDLArith::Params a3{}; aIntf->BytesToFieldElement(a0, a1, a2, a3); }
  { vq::iVdMPDLArith::Priv a0{}; GE a1{}; vq::iVdMPDLArith::Key a2{}; bool a3{}; tHashAlgorithm a4{}; tKeyDerivation a5{}; Integer a6{}; vq::iVdMPDLArith::Key a7{}; vq::iVdMPDLArith::Tag a8{}; vq::iVdMPDLArith::Tag a9{}; aIntf->KeyAgreementScheme_DH1(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9); }
  { vq::iVdMPDLArith::Priv a0{}; vq::iVdMPDLArith::Priv a1{}; GE a2{}; GE a3{}; vq::iVdMPDLArith::Key a4{}; bool a5{}; bool a6{}; tHashAlgorithm a7{}; tKeyDerivation a8{}; Integer a9{}; vq::iVdMPDLArith::Key a10{}; vq::iVdMPDLArith::Tag a11{}; vq::iVdMPDLArith::Tag a12{}; aIntf->KeyAgreementScheme_DH2(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12); }
  { vq::iVdMPDLArith::Priv a0{}; DSI a1{}; GE a2{}; GE a3{}; GE a4{}; vq::iVdMPDLArith::Key a5{}; bool a6{}; tHashAlgorithm a7{}; tKeyDerivation a8{}; Integer a9{}; vq::iVdMPDLArith::Key a10{}; vq::iVdMPDLArith::Tag a11{}; vq::iVdMPDLArith::Tag a12{}; aIntf->KeyAgreementScheme_MQV(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12); }
  { TBytes a0{}; Integer a1{}; Integer a2{}; tHashAlgorithm a3{}; Cardinal a4{}; aIntf->EncodingMethodForSignatureWithAppendix1(a0, a1, a2, a3, a4); }
  { DSI a0{}; TBytes a1{}; Integer a2{}; Integer a3{}; tHashAlgorithm a4{}; Cardinal a5{}; aIntf->DecodingMethodForSignatureWithAppendix1(a0, a1, a2, a3, a4, a5); }
  { IPtr<iDLKey> a0{}; aIntf->SignatureLength(a0); }
  { vq::iVdMPDLArith::Priv a0{}; TBytes a1{}; Integer a2{}; Integer a3{}; tHashAlgorithm a4{}; bool a5{}; bool a6{}; TBytes a7{}; Integer a8{}; Integer a9{}; aIntf->SSASignatureGeneration(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9); }
  { vq::iVdMPDLArith::Priv a0{}; TBytes a1{}; tHashAlgorithm a2{}; bool a3{}; bool a4{}; TBytes a5{}; aIntf->SSASignatureGeneration(a0, a1, a2, a3, a4, a5); }
  { vq::iVdMPDLArith::Priv a0{}; vq::iVdMPDLArith::Key a1{}; tHashAlgorithm a2{}; bool a3{}; bool a4{}; vq::iVdMPDLArith::Key a5{}; aIntf->SSASignatureGeneration(a0, a1, a2, a3, a4, a5); }
  { vq::iVdMPDLArith::Priv a0{}; TBytes a1{}; Integer a2{}; Integer a3{}; tHashAlgorithm a4{}; bool a5{}; TBytes a6{}; Integer a7{}; Integer a8{}; aIntf->SSASignatureGeneration(a0, a1, a2, a3, a4, a5, a6, a7, a8); }
  { vq::iVdMPDLArith::Priv a0{}; TBytes a1{}; tHashAlgorithm a2{}; bool a3{}; TBytes a4{}; aIntf->SSASignatureGeneration(a0, a1, a2, a3, a4); }
  { vq::iVdMPDLArith::Publ a0{}; TBytes a1{}; Integer a2{}; Integer a3{}; TBytes a4{}; Integer a5{}; Integer a6{}; bool a7{}; tHashAlgorithm a8{}; bool a9{}; aIntf->SSASignatureVerification(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9); }
  { vq::iVdMPDLArith::Publ a0{}; TBytes a1{}; TBytes a2{}; bool a3{}; tHashAlgorithm a4{}; bool a5{}; aIntf->SSASignatureVerification(a0, a1, a2, a3, a4, a5); }
  { vq::iVdMPDLArith::Publ a0{}; vq::iVdMPDLArith::Key a1{}; vq::iVdMPDLArith::Key a2{}; bool a3{}; tHashAlgorithm a4{}; bool a5{}; aIntf->SSASignatureVerification(a0, a1, a2, a3, a4, a5); }
  { vq::iVdMPDLArith::Publ a0{}; TBytes a1{}; Integer a2{}; Integer a3{}; TBytes a4{}; Integer a5{}; Integer a6{}; bool a7{}; tHashAlgorithm a8{}; aIntf->SSASignatureVerification(a0, a1, a2, a3, a4, a5, a6, a7, a8); }
  { vq::iVdMPDLArith::Publ a0{}; TBytes a1{}; TBytes a2{}; bool a3{}; tHashAlgorithm a4{}; aIntf->SSASignatureVerification(a0, a1, a2, a3, a4); }
  { vq::iVdMPDLArith::Publ a0{}; TBytes a1{}; Integer a2{}; Integer a3{}; TBytes a4{}; Integer a5{}; Integer a6{}; TBytes a7{}; Integer a8{}; Integer a9{}; tHashAlgorithm a10{}; GE a11{}; TBytes a12{}; TBytes a13{}; aIntf->IntegratedEncryption(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13); }
  { vq::iVdMPDLArith::Publ a0{}; TBytes a1{}; Integer a2{}; Integer a3{}; TBytes a4{}; Integer a5{}; Integer a6{}; TBytes a7{}; Integer a8{}; Integer a9{}; tHashAlgorithm a10{}; tCipherClass a11{}; Integer a12{}; GE a13{}; TBytes a14{}; TBytes a15{}; aIntf->IntegratedEncryption(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15); }
  { vq::iVdMPDLArith::Priv a0{}; GE a1{}; TBytes a2{}; Integer a3{}; Integer a4{}; TBytes a5{}; Integer a6{}; Integer a7{}; TBytes a8{}; Integer a9{}; Integer a10{}; TBytes a11{}; Integer a12{}; Integer a13{}; tHashAlgorithm a14{}; TBytes a15{}; Integer a16{}; Integer a17{}; aIntf->IntegratedDecryption(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17); }
  { vq::iVdMPDLArith::Priv a0{}; GE a1{}; TBytes a2{}; Integer a3{}; Integer a4{}; TBytes a5{}; Integer a6{}; Integer a7{}; TBytes a8{}; Integer a9{}; Integer a10{}; TBytes a11{}; Integer a12{}; Integer a13{}; tHashAlgorithm a14{}; tCipherClass a15{}; Integer a16{}; TBytes a17{}; Integer a18{}; Integer a19{}; aIntf->IntegratedDecryption(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19); }
  { vq::iVdMPDLArith::Params a0{}; DSI a1{}; GE a2{}; aIntf->NewKeys(a0, a1, a2); }
  { vq::iVdMPDLArith::Params a0{}; vq::iVdMPDLArith::Priv a1{}; GE a2{}; aIntf->NewKeys(a0, a1, a2); }
  { TBytes a0{}; Integer a1{}; Integer a2{}; TBytes a3{}; Integer a4{}; Integer a5{}; tHashAlgorithm a6{}; TBytes a7{}; Integer a8{}; Integer a9{}; aIntf->KDF1(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9); }
  { vq::iVdMPDLArith::Key a0{}; vq::iVdMPDLArith::Key a1{}; tHashAlgorithm a2{}; Integer a3{}; aIntf->KDF1(a0, a1, a2, a3); }
  { TBytes a0{}; Integer a1{}; Integer a2{}; TBytes a3{}; Integer a4{}; Integer a5{}; tHashAlgorithm a6{}; TBytes a7{}; Integer a8{}; Integer a9{}; aIntf->KDF2(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9); }
  { TBytes a0{}; Integer a1{}; Integer a2{}; TBytes a3{}; Integer a4{}; Integer a5{}; tHashAlgorithm a6{}; Integer a7{}; aIntf->KDF2(a0, a1, a2, a3, a4, a5, a6, a7); }
  { vq::iVdMPDLArith::Key a0{}; vq::iVdMPDLArith::Key a1{}; tHashAlgorithm a2{}; Integer a3{}; aIntf->KDF2(a0, a1, a2, a3); }
  { TBytes a0{}; Integer a1{}; Integer a2{}; TBytes a3{}; Integer a4{}; Integer a5{}; tHashAlgorithm a6{}; TBytes a7{}; Integer a8{}; Integer a9{}; aIntf->KDFX9_42ASN1BER(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9); }
  { vq::iVdMPDLArith::Key a0{}; vq::iVdMPDLArith::Key a1{}; tHashAlgorithm a2{}; Integer a3{}; aIntf->KDFX9_42ASN1BER(a0, a1, a2, a3); }
  { TBytes a0{}; Integer a1{}; Integer a2{}; TBytes a3{}; Integer a4{}; Integer a5{}; tHashAlgorithm a6{}; TBytes a7{}; Integer a8{}; Integer a9{}; aIntf->KDFX9_42Concatenation(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9); }
  { vq::iVdMPDLArith::Key a0{}; vq::iVdMPDLArith::Key a1{}; tHashAlgorithm a2{}; Integer a3{}; aIntf->KDFX9_42Concatenation(a0, a1, a2, a3); }
  return 37;
}

// vq::iMPPublicKey: 4 operations
#define VQTEST_REC_IMPPUBLICKEY \
  IPtr<iMPPublicKey> Clone() override { fCalls.push_back(0); return {}; } \
  bool EncryptKeyTransport(const TBytes&, Integer, Integer, TBytes&) override { fCalls.push_back(1); return {}; } \
  bool VerifyBuf(const TBytes&, Integer, Integer, const TBytes&, Integer, Integer) override { fCalls.push_back(2); return {}; } \
  bool VerifyDig(const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm) override { fCalls.push_back(3); return {}; } \

inline int CallAll(vq::iMPPublicKey* aIntf) {
  {  aIntf->Clone(); }
  { TBytes a0{}; Integer a1{}; Integer a2{}; TBytes a3{}; aIntf->EncryptKeyTransport(a0, a1, a2, a3); }
  { TBytes a0{}; Integer a1{}; Integer a2{}; TBytes a3{}; Integer a4{}; Integer a5{}; aIntf->VerifyBuf(a0, a1, a2, a3, a4, a5); }
  { TBytes a0{}; Integer a1{}; Integer a2{}; TBytes a3{}; Integer a4{}; Integer a5{}; tHashAlgorithm a6{}; aIntf->VerifyDig(a0, a1, a2, a3, a4, a5, a6); }
  return 4;
}

// vq::iPKPublicKeyInfo: 2 operations
#define VQTEST_REC_IPKPUBLICKEYINFO \
  OctetString GetSubjectPublicKeyInfo() override { fCalls.push_back(0); return {}; } \
  void SetSubjectPublicKeyInfo(const OctetString&) override { fCalls.push_back(1); } \

inline int CallAll(vq::iPKPublicKeyInfo* aIntf) {
  {  aIntf->GetSubjectPublicKeyInfo(); }
  { OctetString a0{}; aIntf->SetSubjectPublicKeyInfo(a0); }
  return 2;
}

// vq::iMPKeyList: 5 operations
#define VQTEST_REC_IMPKEYLIST \
  Integer GetCount() override { fCalls.push_back(0); return {}; } \
  IPtr<IInterface> Get(Integer) override { fCalls.push_back(1); return {}; } \
  void Add(const IPtr<IInterface>& p0) override { fCalls.push_back(2); fLastArg = p0.get(); } \
  void Delete(Integer) override { fCalls.push_back(3); } \
  void Clear() override { fCalls.push_back(4); } \

inline int CallAll(vq::iMPKeyList* aIntf) {
  {  aIntf->GetCount(); }
  { Integer a0{}; aIntf->Get(a0); }
  { IPtr<IInterface> a0{}; aIntf->Add(a0); }
  { Integer a0{}; aIntf->Delete(a0); }
  {  aIntf->Clear(); }
  return 5;
}

// Runs every operation of one interface and answers the positions recorded; aCount
// is how many operations the interface adds.
template <class I>
std::vector<int> Positions(tCallLog& aLog, I* aIntf, int& aCount) {
  aLog.fCalls.clear();
  aCount = CallAll(aIntf);
  return aLog.fCalls;
}
inline std::vector<int> Upto(int aCount) {
  std::vector<int> r;
  for (int i = 0; i < aCount; ++i) r.push_back(i);
  return r;
}

}  // namespace vqtest
