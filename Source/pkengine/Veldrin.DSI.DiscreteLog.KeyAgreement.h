// Key agreement for discrete-log keys (part of Veldrin.DSI.DiscreteLog): the inputs and
// result of an ANSI X9.42 key-confirmation tag.
#pragma once

#include "Veldrin.DSI.PKTypes.h"

namespace VQ_API vq {

// Filled by the caller and handed to a key agreement, which writes only the tag.
class tX9_42MacTagParams : public tInterfacedObject, public virtual iX9_42MacTagParams {
 public:
  static IPtr<tX9_42MacTagParams> Create();
  const char* ClassName() const noexcept override { return "tX9_42MacTagParams"; }

  IPtr<iSecretKey> GetAlgorithmID() override { return fAlgorithmID; }
  Cardinal GetCounter() override { return fCounter; }
  IPtr<iSecretKey> GetIdA() override { return fIdA; }
  IPtr<iSecretKey> GetIdB() override { return fIdB; }
  IPtr<iSecretKey> GetMacTag() override { return fMacTag; }
  Integer GetMacTagLen() override { return fMacTagLen; }
  GE GetTA() override { return fTA; }
  GE GetTB() override { return fTB; }
  GE GetYA() override { return fYA; }
  GE GetYB() override { return fYB; }
  void SetAlgorithmID(const IPtr<iSecretKey>& aValue) override { fAlgorithmID = aValue; }
  void SetCounter(Cardinal aValue) override { fCounter = aValue; }
  void SetIdA(const IPtr<iSecretKey>& aValue) override { fIdA = aValue; }
  void SetIdB(const IPtr<iSecretKey>& aValue) override { fIdB = aValue; }
  void SetMacTag(const IPtr<iSecretKey>& aValue) override { fMacTag = aValue; }
  void SetMacTagLen(Integer aValue) override { fMacTagLen = aValue; }
  void SetTA(const GE& aValue) override { fTA = aValue; }
  void SetTB(const GE& aValue) override { fTB = aValue; }
  void SetYA(const GE& aValue) override { fYA = aValue; }
  void SetYB(const GE& aValue) override { fYB = aValue; }

 protected:
  friend struct tConstruct;
  tX9_42MacTagParams() = default;

 private:
  IPtr<iSecretKey> fAlgorithmID;
  Cardinal fCounter = 0;
  IPtr<iSecretKey> fIdA, fIdB;
  GE fYA, fYB, fTA, fTB;
  IPtr<iSecretKey> fMacTag;
  Integer fMacTagLen = 0;
};

}  // namespace vq
