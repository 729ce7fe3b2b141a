// Cipher base classes and cipher contracts (part of vqSecUtils.h).
//
// Construction. A class record's constructor functions stand for constructors that a
// caller picks at run time; each class has a protected C++ constructor that takes
// aRefCounted and builds fields, plus virtual second-phase methods:
//   CreateUnkeyed(aRefCounted)          -> tCipherClassRec::CreateUnkeyed (New<T>(aRefCounted));
//                                          AfterConstruction locks the object's memory
//   Create(aKey, aCount, aSetIV, ...)   -> tCipher::Create(aClass, ...): CreateUnkeyed through
//                                          the record, then the virtual CreateKeyed on the new
//                                          object (heirs override it; the engine splits off
//                                          the IV); a throw frees the object
//   CreateBytes / CreateIntf            -> tCipher::CreateBytes / CreateIntf(aClass, ...)
//   CreateClone(aCipher)                -> the virtual CloneFrom on a new unkeyed object of
//                                          aCipher's class, made by tCipher::Clone
// Objects made with aRefCounted False are owned: free them with Free() (tOwned<tCipher>).
#pragma once

#include "rtl.h"
#include "vqSecUtils.Registries.h"
#include "vqSecUtils.Random.h"
#include "vqSecUtils.SecretKey.h"

namespace VQ_API vq {

VQ_EXCEPTION_CLASS(eCipherError, Exception);
VQ_EXCEPTION_CLASS(ePaddingError, Exception);
VQ_EXCEPTION_CLASS(eCBCMac, Exception);  // declared for the CBC-MAC routines; nothing raises it

// The finishing rule of the CBC-MAC routines.
enum tCBCMACPadding : uint8_t { cmpZeroes, cmp10s, cmpOMAC, cmpXCBCMAC };


struct iCipher : virtual IInterface {
  VQ_IID(iCipher, "{6494DBB0-70CF-4780-AA90-3EFED809DC3E}");
  virtual bool CanDecryptInplace() = 0;
  virtual bool CanEncryptInplace() = 0;
  virtual OctetString GetVector() = 0;
  virtual void SetVector(const OctetString& aValue) = 0;
  virtual tCipherClass CipherClassType() const noexcept = 0;
  virtual UnicodeString GetAlgorithmName() = 0;
  virtual int32_t GetBlockSize() = 0;
  virtual tCipherAlg GetCipherAlgorithm() = 0;
  virtual ObjectIdentifier GetCipherAlg() = 0;
  virtual tCipherMode GetMode() = 0;
  virtual bool Decrypt(void* aBuf, int32_t& aCount) = 0;
  virtual bool DecryptBytes(const TBytes& aBuf, int32_t& aOffset, int32_t& aCount) = 0;
  virtual bool DecryptIntf(const IPtr<iSecretKey>& aBuf) = 0;
  virtual bool DecryptPtr(void* aBuf, int32_t& aCount) = 0;
  virtual OctetString DecryptStr(const OctetString& aBuf) = 0;
  virtual bool DecryptToBuf(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) = 0;
  virtual bool DecryptToPtr(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) = 0;
  virtual bool Encrypt(void* aBuf, int32_t& aCount) = 0;
  virtual bool EncryptBytes(const TBytes& aBuf, int32_t& aOffset, int32_t& aCount) = 0;
  virtual bool EncryptIntf(const IPtr<iSecretKey>& aBuf) = 0;
  virtual bool EncryptPtr(void* aBuf, int32_t& aCount) = 0;
  virtual OctetString EncryptStr(const OctetString& aBuf) = 0;
  virtual bool EncryptToBuf(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) = 0;
  virtual bool EncryptToPtr(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) = 0;
  virtual void GetVectorBuf(void* aIV, int32_t aCount) = 0;
  virtual bool Reset(int32_t aPosition, bool aOverride) = 0;
  virtual bool SetVectorBuf(const void* aIV, int32_t aCount) = 0;
};

struct iCipherMAC : virtual iCipher {
  VQ_IID(iCipherMAC, "{B9604BE4-4A22-4DAE-93DC-9C7E74C18A81}");
  virtual OctetString GetFinal() = 0;
  virtual int32_t GetFinalLen() = 0;
  virtual bool EncryptToNil(const void* aBuf, int32_t aCount) = 0;
  virtual void GetFinalBuf(void* aMac, int32_t aCount) = 0;
  virtual bool VerifyFinalBuf(const void* aSrc, int32_t aSrcCount) = 0;
  virtual bool VerifyFinalBuf(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) = 0;
};

// The single-block contract.
struct iBlockEncryptor : virtual IInterface {
  VQ_IID(iBlockEncryptor, "{03974C25-68A6-4BBA-8C70-A99D67ED1D81}");
  virtual IPtr<iBlockEncryptor> CreateAnother(const void* aKey, int32_t aCount, bool aSetIV) = 0;
  virtual int32_t GetBlockSize() = 0;
  virtual tCipherMode GetMode() = 0;
  virtual void DecryptBlock(void* aBlock) = 0;
  virtual void DecryptBlockToDst(void* aDst, const void* aSrc) = 0;
  virtual void EncryptBlock(void* aBlock) = 0;
  virtual void EncryptBlockToDst(void* aDst, const void* aSrc) = 0;
  virtual void SetUp(const void* aKey, int32_t aCount) = 0;
};

struct iSetPadding : virtual IInterface {
  VQ_IID(iSetPadding, "{5CD61036-07B2-45FD-AC8C-76C56AD6205A}");
  virtual void RemovePadding(tBlockPadding* aPadding) = 0;
  virtual void SetPadding(tBlockPadding* aPadding) = 0;
  virtual tBlockPaddingMode GetPaddingMode() = 0;
  virtual void SetPaddingMode(tBlockPaddingMode aMode) = 0;
};

struct iKeyWrap : virtual IInterface {
  VQ_IID(iKeyWrap, "{08045909-E0D3-40BC-B97A-A0DA866B5AF2}");
  virtual int32_t KeyWrapDecrypt(const void* aSrc, int32_t aSrcLen, const void* aKEK, int32_t aKEKLen, void* aDst,
                                 int32_t aDstLen) = 0;
  virtual int32_t KeyWrapEncrypt(const void* aSrc, int32_t aSrcLen, const void* aKEK, int32_t aKEKLen, void* aDst,
                                 int32_t aDstLen) = 0;
  virtual bool KeyWrapDecrypt(const IPtr<iSecretKey>& aSrc, const IPtr<iSecretKey>& aKEK, IPtr<iSecretKey>& aDst) = 0;
  virtual bool KeyWrapEncrypt(const IPtr<iSecretKey>& aSrc, const IPtr<iSecretKey>& aKEK, IPtr<iSecretKey>& aDst) = 0;
};

struct iCompoundMode : virtual IInterface {
  VQ_IID(iCompoundMode, "{EDE18E91-A226-41BD-A3DE-B8D50469AC19}");
  virtual int32_t GetMACLength() = 0;
  virtual int64_t GetMessageCounter() = 0;
  virtual int32_t GetMessageCounterLength() = 0;
  virtual OctetString GetN() = 0;
  virtual int32_t GetNLength() = 0;
  virtual void SetMACLength(int32_t aValue) = 0;
  virtual void SetMessageCounter(int64_t aValue) = 0;
  virtual void SetMessageCounterLength(int32_t aValue) = 0;
  virtual void SetN(const OctetString& aValue) = 0;
  virtual void SetNLength(int32_t aValue) = 0;
  virtual void Initialize() = 0;
  virtual void Finalize() = 0;
};

struct iCCMParameters : virtual iCompoundMode {
  VQ_IID(iCCMParameters, "{9257E32F-D289-4540-846F-4F185A1B3CFF}");
  virtual int64_t GetAdditionalDataLength() = 0;
  virtual int32_t GetLengthLength() = 0;
  virtual int64_t GetMessageLength() = 0;
  virtual void SetAdditionalDataLength(int64_t aValue) = 0;
  virtual void SetLengthLength(int32_t aValue) = 0;
  virtual void SetMessageLength(int64_t aValue) = 0;
};

struct iEAXParameters : virtual iCompoundMode {
  VQ_IID(iEAXParameters, "{B478EBA1-FBF9-43D8-963B-9BCD53CEC8BE}");
};

struct iGCMParameters : virtual iCompoundMode {
  VQ_IID(iGCMParameters, "{E07AE393-97ED-471C-8D5D-984BB6B356EA}");
};

struct iSSHParameters : virtual iCompoundMode {
  VQ_IID(iSSHParameters, "{F88C31FE-B8F5-4E42-B817-DBFF02E7FCE8}");
  virtual int64_t GetMessageLength() = 0;
  virtual tHashAlgorithm GetHashAlgorithm() = 0;
  virtual tHashClass GetHashClass() = 0;
  virtual IPtr<iSecretKey> GetHMACKey() = 0;
  virtual IPtr<iRawRandom> GetPRNG() = 0;
  virtual int32_t GetRemainingCipherTextInputLength() = 0;
  virtual void SetMessageLength(int64_t aValue) = 0;
  virtual void SetHashAlgorithm(tHashAlgorithm aValue) = 0;
  virtual void SetHashClass(tHashClass aValue) = 0;
  virtual void SetHMACKey(const IPtr<iSecretKey>& aValue) = 0;
  virtual void SetPRNG(const IPtr<iRawRandom>& aValue) = 0;
};

// ---------------------------------------------------------------------------------------

// A keyed cipher object. Memory locked against paging from construction to destruction.
class tCipher : public tOptionallyRefCountedObject, public virtual iCipher {
 public:
  // The class record ("class of tCipher") of this object's class.
  virtual tCipherClass ClassType() const noexcept = 0;
  const char* ClassName() const noexcept override { return ClassType()->ClassName; }
  void AfterConstruction() override;
  ~tCipher() override;

  // Virtual constructors through a class record (see the header comment).
  static tCipher* CreateUnkeyed(tCipherClass aClass, bool aRefCounted);
  static tCipher* Create(tCipherClass aClass, const void* aKey, int32_t aCount, bool aSetIV, bool aRefCounted);
  static tCipher* CreateBytes(tCipherClass aClass, const TBytes& aKey, int32_t aOffset, int32_t aCount, bool aSetIV,
                              bool aRefCounted);
  static tCipher* CreateIntf(tCipherClass aClass, const IPtr<iSecretKey>& aSecretKey, bool aSetIV, bool aRefCounted);
  // Whether the registry holds this very class for its algorithm (or name) and mode.
  static bool ClassIsRegistered(tCipherClass aClass);

  // Class functions through the instance.
  int32_t BlockSize() const noexcept { return ClassType()->BlockSize; }
  tCipherMode Mode() const noexcept { return ClassType()->Mode; }
  tCipherAlg Algorithm() const noexcept { return ClassType()->Algorithm; }
  int32_t IVLength() const noexcept { return ClassType()->IVLength; }
  int32_t MinKeySize() const noexcept { return ClassType()->MinKeySize; }
  int32_t MaxKeySize() const noexcept { return ClassType()->MaxKeySize; }
  ObjectIdentifier OID(int32_t aKeySize) const { return CipherClassOID(ClassType(), aKeySize); }
  ObjectIdentifier KeyedIVOID(int32_t aKeySize) const { return CipherClassKeyedIVOID(ClassType(), aKeySize); }

  // A copy of this cipher's key and chaining state, counted as the clone constructor chooses.
  IPtr<iCipher> Clone();
  void SetUpIntf(const IPtr<iSecretKey>& aSecretKey);

  virtual OctetString GetIVector() { return fIVector; }
  virtual void SetIVector(const OctetString& aValue);
  virtual void SetUp(const void* aKey, int32_t aCount) = 0;

  // iCipher
  bool CanDecryptInplace() override { return true; }
  bool CanEncryptInplace() override { return true; }
  OctetString GetVector() override = 0;
  void SetVector(const OctetString& aValue) override = 0;
  tCipherClass CipherClassType() const noexcept override { return ClassType(); }
  UnicodeString GetAlgorithmName() override;
  int32_t GetBlockSize() override { return BlockSize(); }
  tCipherAlg GetCipherAlgorithm() override { return Algorithm(); }
  ObjectIdentifier GetCipherAlg() override { return fCipherOID; }
  tCipherMode GetMode() override { return Mode(); }
  bool Decrypt(void* aBuf, int32_t& aCount) override;
  bool DecryptBytes(const TBytes& aBuf, int32_t& aOffset, int32_t& aCount) override;
  bool DecryptIntf(const IPtr<iSecretKey>& aBuf) override;
  bool DecryptPtr(void* aBuf, int32_t& aCount) override { return Decrypt(aBuf, aCount); }
  OctetString DecryptStr(const OctetString& aBuf) override;
  bool DecryptToBuf(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) override;
  bool DecryptToPtr(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) override {
    return DecryptToBuf(aSrc, aSrcCount, aDst, aDstCount);
  }
  bool Encrypt(void* aBuf, int32_t& aCount) override;
  bool EncryptBytes(const TBytes& aBuf, int32_t& aOffset, int32_t& aCount) override;
  bool EncryptIntf(const IPtr<iSecretKey>& aBuf) override;
  bool EncryptPtr(void* aBuf, int32_t& aCount) override { return Encrypt(aBuf, aCount); }
  OctetString EncryptStr(const OctetString& aBuf) override;
  bool EncryptToBuf(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) override;
  bool EncryptToPtr(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) override {
    return EncryptToBuf(aSrc, aSrcCount, aDst, aDstCount);
  }
  void GetVectorBuf(void* aIV, int32_t aCount) override;
  bool Reset(int32_t aPosition, bool aOverride) override;
  bool SetVectorBuf(const void* aIV, int32_t aCount) override;

 protected:
  explicit tCipher(bool aRefCounted) : tOptionallyRefCountedObject(aRefCounted) {}

  // Body of the keyed constructor, after CreateUnkeyed: sets the identifier and keys.
  virtual void CreateKeyed(const void* aKey, int32_t aCount, bool aSetIV);
  // Body of the clone constructor on a fresh unkeyed object; the base cannot clone.
  virtual void CloneFrom(tCipher& aSource);
  // Wipes key schedule and chaining state. Heirs call their own from their destructors,
  // since a destructor cannot reach the heir.
  virtual void CleanUp() = 0;
  void VirtualLock() noexcept;
  void VirtualUnlock() noexcept;

  ObjectIdentifier fCipherOID;
  OctetString fIVector;

 private:
  void* fLockedAt = nullptr;
  size_t fLockedSize = 0;
};

// A cipher whose output ends with a MAC or tag.
class tCipherMAC : public tCipher, public virtual iCipherMAC {
 public:
  OctetString DecryptStr(const OctetString& aBuf) override;
  OctetString EncryptStr(const OctetString& aBuf) override;

  OctetString GetFinal() override = 0;
  int32_t GetFinalLen() override { return 0; }
  bool EncryptToNil(const void* aBuf, int32_t aCount) override;
  void GetFinalBuf(void* aMac, int32_t aCount) override;
  bool VerifyFinalBuf(const void* aSrc, int32_t aSrcCount) override;
  bool VerifyFinalBuf(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) override;

 protected:
  explicit tCipherMAC(bool aRefCounted) : tCipher(aRefCounted) {}
  virtual bool InternalVerifyFinalBuf(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) = 0;
};

// The padding or MAC finalizer bound to one block encryptor, which owns it. Made through
// its class record (tBlockPaddingClassRec::Create); the second phase binds it.
class tBlockPadding : public TObject {
 public:
  virtual tBlockPaddingClass ClassType() const noexcept = 0;
  const char* ClassName() const noexcept override { return ClassType()->ClassName; }
  tBlockPaddingMode Mode() const noexcept { return ClassType()->Mode; }
  ~tBlockPadding() override;
  // Binding, the second phase of construction (the object is complete by then, so the
  // encryptor may call back into it); heirs call it first.
  void AfterConstruction() override;

  // Makes a padding of aClass bound to aBlockEncryptor (nil raises "BlockEncryptor must be
  // assigned"), or of a cipher object that has no iBlockEncryptor.
  static tBlockPadding* Create(tBlockPaddingClass aClass, const IPtr<iBlockEncryptor>& aBlockEncryptor);
  static tBlockPadding* Create(tBlockPaddingClass aClass, tCipher* aBlockEncryptor);

  virtual int32_t GetFinalLen() { return 0; }
  virtual bool GetHasCachedInput() = 0;
  virtual void SetMustInitialize(bool aValue) { fMustInitialize = aValue; }
  bool GetMustInitialize() const noexcept { return fMustInitialize; }
  // The block length the padding buffers with; 0 passes input straight through.
  virtual int32_t GetBlockLength() { return 0; }
  // Rebinds without telling either encryptor.
  virtual void ChangeCipher(iBlockEncryptor* aBlockEncryptor);
  virtual bool BeforeDecrypt(const uint8_t*& aSrc, int32_t& aSrcCount, uint8_t*& aDst, int32_t& aDstCount) = 0;
  virtual bool BeforeEncrypt(const uint8_t*& aSrc, int32_t& aSrcCount, uint8_t*& aDst, int32_t& aDstCount) = 0;
  virtual bool BeforeEncryptToNil(const uint8_t*& aBuf, int32_t& aCount) = 0;
  virtual void GetFinalBuf(void* aMac, int32_t aCount) = 0;
  virtual bool VerifyFinalBuf(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) = 0;

  // aOwned: the padding holds a counted reference to aBlockEncryptor's iCipherMAC.
  void SetCipher(const IPtr<iBlockEncryptor>& aBlockEncryptor, bool aOwned);

 protected:
  explicit tBlockPadding(const IPtr<iBlockEncryptor>& aBlockEncryptor) : fBinding(aBlockEncryptor) {}

  iBlockEncryptor* fBlockEncryptor = nullptr;  // not counted
  iCipherMAC* fCipher = nullptr;               // counted only when fOwnedCipher
  bool fOwnedCipher = false;
  bool fMustInitialize = false;
  IPtr<iBlockEncryptor> fBinding;  // the constructor's argument, dropped by the binding
};

// Free cipher helpers for owned objects.
template <class T = tCipher>
using tOwnedCipher = tOwned<T>;

}  // namespace vq
