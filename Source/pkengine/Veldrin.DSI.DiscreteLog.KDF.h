// Key derivation for discrete-log keys (part of Veldrin.DSI.DiscreteLog): the builder of
// the ANSI X9.42 OtherInfo that the two X9.42 derivations take as their parameter.
#pragma once

#include "rtl.h"
#include "vqSecUtils.h"

namespace VQ_API vq {

VQ_EXCEPTION_CLASS(eX9_42KDFParameterEncoder, Exception);

// No GUID: reached only through the object that made it.
struct iX9_42KDFParameterEncoder : virtual IInterface {
  virtual ObjectIdentifier GetAlgorithmID() = 0;
  virtual OctetString GetPartyAInfo() = 0;
  virtual OctetString GetPartyBInfo() = 0;
  virtual OctetString GetSuppPrivInfo() = 0;
  virtual OctetString GetSuppPubInfo() = 0;
  virtual void SetAlgorithmID(const ObjectIdentifier& aValue) = 0;
  // The four info setters keep a value of fewer than 126 octets; a longer one leaves the
  // field as it was.
  virtual void SetPartyAInfo(const OctetString& aValue) = 0;
  virtual void SetPartyBInfo(const OctetString& aValue) = 0;
  virtual void SetSuppPrivInfo(const OctetString& aValue) = 0;
  virtual void SetSuppPubInfo(const OctetString& aValue) = 0;
  // aASN1BER: the DER OtherInfo with a zero counter (at most 129 octets, else
  // eX9_42KDFParameterEncoder); otherwise the concatenation form.
  virtual TBytes Encode(bool aASN1BER) = 0;
};

class tX9_42KDFParameterEncoder : public tInterfacedObject, public virtual iX9_42KDFParameterEncoder {
 public:
  static IPtr<tX9_42KDFParameterEncoder> Create();
  const char* ClassName() const noexcept override { return "tX9_42KDFParameterEncoder"; }

  ObjectIdentifier GetAlgorithmID() override { return fAlgorithmID; }
  OctetString GetPartyAInfo() override { return fPartyAInfo; }
  OctetString GetPartyBInfo() override { return fPartyBInfo; }
  OctetString GetSuppPrivInfo() override { return fSuppPrivInfo; }
  OctetString GetSuppPubInfo() override { return fSuppPubInfo; }
  void SetAlgorithmID(const ObjectIdentifier& aValue) override { fAlgorithmID = aValue; }
  void SetPartyAInfo(const OctetString& aValue) override { SetInfo(fPartyAInfo, aValue); }
  void SetPartyBInfo(const OctetString& aValue) override { SetInfo(fPartyBInfo, aValue); }
  void SetSuppPrivInfo(const OctetString& aValue) override { SetInfo(fSuppPrivInfo, aValue); }
  void SetSuppPubInfo(const OctetString& aValue) override { SetInfo(fSuppPubInfo, aValue); }
  TBytes Encode(bool aASN1BER) override;

 protected:
  friend struct tConstruct;
  tX9_42KDFParameterEncoder() = default;

 private:
  static void SetInfo(OctetString& aField, const OctetString& aValue);
  ObjectIdentifier fAlgorithmID;
  OctetString fSuppPubInfo, fSuppPrivInfo, fPartyAInfo, fPartyBInfo;
};

}  // namespace vq
