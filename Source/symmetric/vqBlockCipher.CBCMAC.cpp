/*
 * Computes CBC-style MACs: each block is XORed into a running state, which is then encrypted in
 * place, so the state after the last encryption is the MAC. CBCMACBegin keys the encryptor and
 * zeroes the state, CBCMACUpdate absorbs whole blocks, and CBCMACEnd takes the remaining data,
 * applies the padding scheme and copies out the leading bytes. The end of the message has to go to
 * CBCMACEnd, because the final block gets special treatment before its encryption. The CBCMAC
 * overloads build an encryptor from the algorithm and hand the whole message to CBCMACEnd in one
 * call.
 */
#include "vqBlockCipher.Internal.h"

namespace vq {

using namespace blockcipher;

namespace {

// Takes over the raw pointer from the cipher factory, so callers must not free it themselves.
IPtr<iBlockEncryptor> AsEncryptor(tCipher* aCipher) {
  IPtr<iCipher> hold(aCipher);  // counted: freed here unless the cast below keeps it
  IPtr<iBlockEncryptor> e = Supports<iBlockEncryptor>(hold);
  VQ_ASSERT(e, "vqBlockCipher.CBCMAC: the CBC class is not a block cipher");
  return e;
}

}  // namespace

void CBCMACBegin(const void* aKey, int32_t aKeyLen, void* aState, int32_t aStateLen,
                 const IPtr<iBlockEncryptor>& aEncryptor) {
  aEncryptor->SetUp(aKey, aKeyLen);
  if (aStateLen > 0) std::memset(aState, 0, static_cast<size_t>(aStateLen));
}

void CBCMACUpdate(const IPtr<iBlockEncryptor>& aEncryptor, void* aState, int32_t aStateLen, const void* aData,
                  int32_t aDataLen) {
  // The state is both chaining value and result, so it must be exactly one block. Zero bytes of
  // data is accepted and leaves the state unchanged.
  const int32_t bs = aEncryptor->GetBlockSize();
  VQ_ASSERT(aStateLen == bs, "vqBlockCipher.CBCMACUpdate: state length differs from the block size");
  VQ_ASSERT(aDataLen >= 0 && aDataLen % bs == 0, "vqBlockCipher.CBCMACUpdate: data is not whole blocks");
  auto* st = static_cast<uint8_t*>(aState);
  const auto* d = static_cast<const uint8_t*>(aData);
  for (int32_t i = 0; i < aDataLen; i += bs) {
    XORBytes(st, d + i, bs);
    aEncryptor->EncryptBlock(st);
  }
}

void CBCMACEnd(const IPtr<iBlockEncryptor>& aEncryptor, void* aState, int32_t aStateLen, const void* aData,
               int32_t aDataLen, void* aMAC, int32_t aMACLen, tCBCMACPadding aPadding) {
  const int32_t n = aStateLen;
  VQ_ASSERT(n > 0 && n <= kMaxBlock, "vqBlockCipher.CBCMACEnd: unsupported state length");
  VQ_ASSERT(aMACLen <= n, "vqBlockCipher.CBCMACEnd: MAC longer than the state");
  VQ_ASSERT(aDataLen >= 0, "vqBlockCipher.CBCMACEnd: negative data length");
  // Holds back the last 1 to n bytes even when the data is whole blocks, since the last block is
  // masked or padded before it is encrypted. With n = 16, 32 bytes give whole 16 and tail 16, 33
  // give 32 and 1, and 0 gives 0 and 0.
  const int32_t whole = aDataLen > 0 ? (aDataLen - 1) / n * n : 0;
  const int32_t tail = aDataLen - whole;
  const auto* d = static_cast<const uint8_t*>(aData);
  auto* t = static_cast<uint8_t*>(aState);

  // The chaining runs through e, while the mask blocks below come from aEncryptor. The two differ
  // under cmpXCBCMAC, where e is keyed with the encrypted block of 0x01 bytes.
  IPtr<iBlockEncryptor> e = aEncryptor;
  uint8_t k[kMaxBlock];
  tWipeGuard wipe(k, sizeof k);
  if (aPadding == cmpXCBCMAC) {
    std::memset(k, 0x01, static_cast<size_t>(n));
    aEncryptor->EncryptBlock(k);
    e = aEncryptor->CreateAnother(k, n, false);
  }
  CBCMACUpdate(e, t, n, d, whole);
  // A short tail changes just the first tail bytes of the state, which amounts to padding the last
  // block with zeros.
  XORBytes(t, d + whole, tail);
  switch (aPadding) {
    case cmpZeroes: break;
    case cmp10s:
      if (tail < n) {
        t[tail] ^= 0x80;
      } else {
        e->EncryptBlock(t);  // an extra block 0x80 00..00
        t[0] ^= 0x80;
      }
      break;
    case cmpOMAC:
      // The mask is the encrypted zero block, doubled once for a full last block and twice for a
      // short or empty one. The different masks keep a padded message from matching a full block
      // that happens to hold the same bytes.
      std::memset(k, 0, sizeof k);
      aEncryptor->EncryptBlock(k);
      CmacDouble(k, n);
      if (tail < n) {
        CmacDouble(k, n);
        k[tail] ^= 0x80;
      }
      XORBytes(t, k, n);
      break;
    case cmpXCBCMAC:
      // The fill byte picks one of two masks, 0x02 for a full last block and 0x03 for a short one,
      // and the 0x80 marker goes in just for the short one. With n = 16 and tail = 5 the marker
      // lands on byte 5.
      std::memset(k, tail == n ? 0x02 : 0x03, static_cast<size_t>(n));
      aEncryptor->EncryptBlock(k);
      if (tail < n) k[tail] ^= 0x80;
      XORBytes(t, k, n);
      break;
  }
  e->EncryptBlock(t);
  if (aMACLen > 0) std::memcpy(aMAC, t, static_cast<size_t>(aMACLen));
}

void CBCMAC(const void* aKey, int32_t aKeyLen, void* aIV, int32_t aIVLen, const void* aData, int32_t aDataLen,
            tCipherAlg aAlgorithm, void* aMAC, int32_t aMACLen, tCBCMACPadding aPadding) {
  tCipherClass cls = MustFindCipherClass(aAlgorithm, cmCBC);
  IPtr<iBlockEncryptor> e = AsEncryptor(tCipher::Create(cls, aKey, aKeyLen, false, true));
  const int32_t bs = e->GetBlockSize();
  // A supplied IV buffer doubles as the working state, so on return it holds the full final block
  // instead of the IV. A length of 0 selects the zeroed local state whatever aIV points to.
  if (aIVLen != 0) {
    VQ_ASSERT(aIVLen == bs, "vqBlockCipher.CBCMAC: IV length differs from the block size");
    CBCMACEnd(e, aIV, bs, aData, aDataLen, aMAC, aMACLen, aPadding);
    return;
  }
  uint8_t st[kMaxBlock] = {};
  tWipeGuard wipe(st, sizeof st);
  CBCMACEnd(e, st, bs, aData, aDataLen, aMAC, aMACLen, aPadding);
}

void CBCMAC(const void* aKey, int32_t aKeyLen, const void* aData, int32_t aDataLen, tCipherAlg aAlgorithm, void* aMAC,
            int32_t aMACLen, tCBCMACPadding aPadding) {
  CBCMAC(aKey, aKeyLen, nullptr, 0, aData, aDataLen, aAlgorithm, aMAC, aMACLen, aPadding);
}

void CBCMAC(const IPtr<iSecretKey>& aKey, const IPtr<iSecretKey>& aIV, const void* aData, int32_t aDataLen,
            tCipherAlg aAlgorithm, int32_t aMACLen, IPtr<iSecretKey>& aMAC, tCBCMACPadding aPadding) {
  tCipherClass cls = MustFindCipherClass(aAlgorithm, cmCBC);
  IPtr<iBlockEncryptor> e = AsEncryptor(tCipher::CreateIntf(cls, aKey, false, true));
  const int32_t bs = e->GetBlockSize();
  IPtr<iSecretKey> iv = aIV;
  if (iv) {
    VQ_ASSERT(iv->GetKeyLen() == bs, "vqBlockCipher.CBCMAC: IV length differs from the block size");
  } else {
    iv = tSecretKey::Create();
    iv->SetLength(bs);
  }
  IPtr<iSecretKey> mac = tSecretKey::Create();
  mac->SetLength(aMACLen);
  // CBCMACEnd works directly in the buffer that GetKey returns for the IV. aMAC is assigned after
  // this call, so an exception leaves the caller's old value in place.
  CBCMACEnd(e, iv->GetKey(), bs, aData, aDataLen, mac->GetKey(), aMACLen, aPadding);
  aMAC = mac;
}

void CBCMAC(const IPtr<iSecretKey>& aKey, const void* aData, int32_t aDataLen, tCipherAlg aAlgorithm, int32_t aMACLen,
            IPtr<iSecretKey>& aMAC, tCBCMACPadding aPadding) {
  CBCMAC(aKey, nullptr, aData, aDataLen, aAlgorithm, aMACLen, aMAC, aPadding);
}

}  // namespace vq
