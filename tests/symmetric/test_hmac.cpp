// HMAC: the routines around unkeyed hash objects, the keyed hash objects, and the one-shot
// forms over strings, secret keys, streams and files.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "CavpReader.h"
#include "TestSupport.h"
#include "vqSecUtils.h"

using namespace vq;
using namespace vqtest;

namespace {

using V = std::vector<uint8_t>;

// The one-shot form, used as the reference for the other forms further down. macLen may differ
// from the digest size: a shorter MAC is cut, a longer one is filled up with zeros.
V Hmac(tHashAlgorithm a, const V& key, const V& msg, size_t macLen) {
  V mac(macLen);
  HMAC(key.data(), static_cast<int32_t>(key.size()), msg.data(), static_cast<int32_t>(msg.size()), a, mac.data(),
       static_cast<int32_t>(macLen));
  return mac;
}

// HMAC through a keyed hash object (SetKey, SetUp, HashData, Done).
V KeyedHmac(tHashAlgorithm a, const V& key, const V& msg) {
  tOwned<tHash> h(CreateHash(FindHashClass(a), false));
  // The key object is built here from the caller's bytes, because the hash object may replace the
  // content of a key that is longer than its block.
  IPtr<tSecretKey> k = tSecretKey::Create();
  k->SetKey(key.data(), static_cast<int32_t>(key.size()), 0);
  h->SetKey(IPtr<iSecretKey>(k.get()));
  // SetUp starts the keyed hash, so it has to follow SetKey and precede the message data.
  h->SetUp();
  h->HashData(msg.data(), static_cast<int64_t>(msg.size()));
  // This form yields the whole digest, so callers that want a truncated MAC cut it themselves.
  V mac(static_cast<size_t>(h->DigestSize()));
  h->Done(mac.data());
  return mac;
}

// Takes the characters without the terminating zero, which must not enter a key or message.
V Str(const char* s) { return V(s, s + std::strlen(s)); }

// The vectors name the hash only by its digest length in bytes. A length that is not listed makes
// at() throw instead of passing unnoticed.
const std::map<int64_t, tHashAlgorithm> kByLength = {{20, haSHA1}, {28, haSHA224}, {32, haSHA256}, {48, haSHA384}, {64, haSHA512}};

}  // namespace

TEST(HMAC, CavpVectors) {
  tCavpFile f("cavp/mac/hmactestvectors/HMAC.rsp");
  size_t n = f.ForEach([](tCavpBlock& b) {
    tHashAlgorithm a = kByLength.at(b.SectionInt("L"));
    b.Ignore("Count");
    auto key = b.Hex("Key");
    // Checks the reading of the vector itself: the decoded key must have the length that the block
    // states.
    EXPECT_EQ(static_cast<int64_t>(key.size()), b.Int("Klen"));
    auto msg = b.Hex("Msg");
    size_t tlen = static_cast<size_t>(b.Int("Tlen"));
    std::string mac = b.Get("Mac");
    EXPECT_EQ(VectorToHex(Hmac(a, key, msg, tlen)), mac) << b.Where();
    V full = KeyedHmac(a, key, msg);
    // The vectors hold truncated MACs, so only the first tlen bytes of the full digest are
    // compared.
    EXPECT_EQ(VectorToHex(V(full.begin(), full.begin() + static_cast<ptrdiff_t>(tlen))), mac) << b.Where();
  });
  // Guards against a run that passes because few or no vectors were read.
  EXPECT_GT(n, 1000u);
}

TEST(HMAC, RfcCases) {
  const char* large = "Test Using Larger Than Block-Size Key - Hash Key First";
  const char* larger =
      "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be hashed "
      "before being used by the HMAC algorithm.";
  struct Case {
    tHashAlgorithm Alg;
    V Key;
    V Msg;
    const char* Mac;
  } cases[] = {
      // RFC 2202
      {haSHA1, Str("Jefe"), Str("what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {haSHA1, V(80, 0xAA), Str(large), "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      // RFC 4231 cases 6 and 7: a 131-octet key, longer than every block
      {haSHA224, V(131, 0xAA), Str(large), "95e9a0db962095adaebe9b2d6f0dbce2d499f112f2d2b7273fa6870e"},
      {haSHA256, V(131, 0xAA), Str(large), "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {haSHA384, V(131, 0xAA), Str(large),
       "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952"},
      {haSHA512, V(131, 0xAA), Str(large),
       "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b9"
       "15a985d786598"},
      {haSHA256, V(131, 0xAA), Str(larger), "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
      {haSHA512, V(131, 0xAA), Str(larger),
       "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c"
       "97440fa8c6a58"},
      {haSHA384, Str("Jefe"), Str("what do ya want for nothing?"),
       "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"},
  };
  for (const auto& c : cases) {
    // Two hex digits make one byte, so the expected text sets the MAC length: 40 digits ask for 20
    // bytes.
    size_t d = std::strlen(c.Mac) / 2;
    EXPECT_EQ(VectorToHex(Hmac(c.Alg, c.Key, c.Msg, d)), c.Mac);
    EXPECT_EQ(VectorToHex(KeyedHmac(c.Alg, c.Key, c.Msg)), c.Mac);
  }
}

TEST(HMAC, MacLengthsAndKeyReplacement) {
  V key(20, 0x0B), msg = Str("Hi There");
  V full = Hmac(haSHA1, key, msg, 20);
  V longer = Hmac(haSHA1, key, msg, 40);  // the MAC followed by zeros
  EXPECT_EQ(V(longer.begin(), longer.begin() + 20), full);
  EXPECT_EQ(V(longer.begin() + 20, longer.end()), V(20, 0));
  V shorter = Hmac(haSHA1, key, msg, 12);
  // Truncation keeps the leading bytes.
  EXPECT_EQ(shorter, V(full.begin(), full.begin() + 12));

  // A key longer than the block is replaced inside the caller's key object by its digest.
  IPtr<tSecretKey> k = tSecretKey::Create();
  // SHA-1 has a block of 64 bytes, so 65 is the shortest key that has to be hashed.
  V key65(65, 0x42);
  k->SetKey(key65.data(), 65, 0);
  tOwned<tHash> h(CreateHash(FindHashClass(haSHA1), false));
  h->SetKey(IPtr<iSecretKey>(k.get()));
  // The replacement happens in SetKey already, before any SetUp, and the caller sees it: the
  // length drops from 65 to the 20 bytes of a SHA-1 digest.
  EXPECT_EQ(k->GetKeyLen(), 20);
  tOwned<tHash> plain(CreateHash(FindHashClass(haSHA1), false));
  plain->HashData(key65.data(), 65);
  V d(20);
  plain->Done(d.data());
  EXPECT_EQ(V(k->GetKey(), k->GetKey() + 20), d);
  // a 64-byte key stays as it is
  IPtr<tSecretKey> k64 = tSecretKey::Create();
  // Takes the first 64 bytes of the same array, exactly one block, which is the longest key that
  // is used unhashed.
  k64->SetKey(key65.data(), 64, 0);
  h->SetKey(IPtr<iSecretKey>(k64.get()));
  EXPECT_EQ(k64->GetKeyLen(), 64);
}

TEST(HMAC, SecretKeyStringStreamAndFileForms) {
  V key = Str("key"), msg(5000);
  // The cast wraps, so the message repeats 0 to 255. Its 5000 bytes span many blocks and end
  // within one.
  for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<uint8_t>(i);
  V expected = Hmac(haSHA256, key, msg, 32);
  OctetString okey(key.data(), key.size()), omsg(msg.data(), msg.size()), omac(expected.data(), expected.size());

  IPtr<tSecretKey> sk = tSecretKey::Create();
  sk->SetKey(key.data(), 3, 0);
  IPtr<iSecretKey> mac;
  // mac is still null here, and the call has to create the key object that receives the result.
  HMAC(IPtr<iSecretKey>(sk.get()), msg.data(), static_cast<int32_t>(msg.size()), haSHA256, 32, mac);
  ASSERT_TRUE(mac);
  EXPECT_EQ(V(mac->GetKey(), mac->GetKey() + mac->GetKeyLen()), expected);
  TBytes tb(msg.data(), msg.size());
  // The two numbers are offset and count, so bytes 100 to 299 are hashed. The 32-byte result
  // object from the call above shrinks to 16 bytes.
  HMAC(IPtr<iSecretKey>(sk.get()), tb, 100, 200, haSHA256, 16, mac);  // the existing key object is resized
  EXPECT_EQ(V(mac->GetKey(), mac->GetKey() + mac->GetKeyLen()), V(Hmac(haSHA256, key, V(msg.begin() + 100, msg.begin() + 300), 16)));

  EXPECT_EQ(HMACString(haSHA256, okey, 32, omsg), omac);
  uint8_t buf[32];
  HMACString(haSHA256, key.data(), 3, omsg, buf, 32);
  EXPECT_EQ(V(buf, buf + 32), expected);

  TMemoryStream ms;
  ms.WriteBuffer(msg.data(), static_cast<int64_t>(msg.size()));
  // Writing and hashing both move the position, so the stream is rewound before each use that has
  // to cover the whole message.
  ms.SetPosition(0);
  EXPECT_EQ(HMACStream(haSHA256, okey, 32, ms), omac);
  ms.SetPosition(0);
  HMACStream(haSHA256, key.data(), 3, ms, buf, 32);
  EXPECT_EQ(V(buf, buf + 32), expected);

  // mkstemp writes the generated name over the X characters, so this has to be a modifiable array
  // and not a pointer to a literal.
  char name[] = "/tmp/vqhmacXXXXXX";
  int fd = mkstemp(name);
  ASSERT_EQ(write(fd, msg.data(), msg.size()), static_cast<ssize_t>(msg.size()));
  close(fd);
  EXPECT_EQ(HMACFile(haSHA256, okey, 32, W(name)), omac);
  HMACFile(haSHA256, key.data(), 3, W(name), buf, 32);
  EXPECT_EQ(V(buf, buf + 32), expected);
  std::remove(name);

  // Missing classes: the one-shot form raises, the string-returning stream form is empty.
  try {
    Hmac(haMD5, key, msg, 16);
    ADD_FAILURE();
  } catch (const eHashError& e) {
    EXPECT_EQ(e.Message(), "Algorithm not supported: haMD5");
  }
  ms.SetPosition(0);
  // The form that returns a string reports a missing hash class by an empty result, whereas the
  // form below, which fills a caller's buffer, raises an exception.
  EXPECT_TRUE(HMACStream(haMD5, okey, 16, ms).empty());
  try {
    HMACStream(haMD5, key.data(), 3, ms, buf, 16);
    ADD_FAILURE();
  } catch (const eHashError& e) {
    EXPECT_EQ(e.Message(), "Hash class not found: haMD5");
  }
}

TEST(KeyedHash, SSL3MethodsNeedSHA1OrMD5) {
  tOwned<tHash> h(CreateHash(FindHashClass(haSHA256), false));
  h->SetKeyedHashMethod(khmSSL3);
  h->SetKey(IPtr<iSecretKey>(tSecretKey::CreateStr("k", -1).get()));
  try {
    // Method and key are accepted for any hash. The mismatch is noticed in SetUp, where the pads
    // are needed.
    h->SetUp();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Unsupported algorithm");
  }
  // SSL 3.0 record MAC with SHA-1: hash(key, pad2, hash(key, pad1, data)), 40-byte pads.
  tOwned<tHash> s(CreateHash(FindHashClass(haSHA1), false));
  s->SetKeyedHashMethod(khmSSL3);
  V key(20, 0x11);
  IPtr<tSecretKey> k = tSecretKey::Create();
  k->SetKey(key.data(), 20, 0);
  s->SetKey(IPtr<iSecretKey>(k.get()));
  s->SetUp();
  s->HashData("data", 4);
  V mac(20);
  s->Done(mac.data());
  auto sha1 = [](const V& m) {
    tOwned<tHash> p(CreateHash(FindHashClass(haSHA1), false));
    p->HashData(m.data(), static_cast<int64_t>(m.size()));
    V d(20);
    p->Done(d.data());
    return d;
  };
  // The expected value is put together by hand and hashed without a key. The inner input is 20 +
  // 40 + 4 = 64 bytes, the outer one 20 + 40 + 20 = 80.
  V inner = key;
  inner.insert(inner.end(), 40, 0x36);
  inner.insert(inner.end(), {'d', 'a', 't', 'a'});
  V outer = key;
  outer.insert(outer.end(), 40, 0x5C);
  V ih = sha1(inner);
  outer.insert(outer.end(), ih.begin(), ih.end());
  EXPECT_EQ(mac, sha1(outer));
}

// The MAC key may be the key itself, or hold the data: the chaining U := HMAC(P, U) of the
// password-based derivations. The inputs are read before the output's length is set.
TEST(HMAC, IntoASecretKeyThatIsAlsoAnInput) {
  const V key = Str("Jefe"), data = Str("what do ya want for nothing?");
  // Each call makes a separate key object with its own copy of the bytes, so the vectors passed in
  // keep the original values for the reference.
  auto secret = [](const V& b) {
    IPtr<tSecretKey> k = tSecretKey::Create();
    k->SetKey(b.data(), static_cast<int32_t>(b.size()), 0);
    return IPtr<iSecretKey>(k.get());
  };
  auto bytes = [](const IPtr<iSecretKey>& k) { return V(k->GetKey(), k->GetKey() + k->GetKeyLen()); };

  IPtr<iSecretKey> k = secret(key);
  // Both pointers refer to one object, so writing the MAC overwrites the key it was computed with.
  // The reference therefore uses the untouched vector.
  IPtr<iSecretKey> out = k;
  HMAC(k, data.data(), static_cast<int32_t>(data.size()), haSHA256, 32, out);
  EXPECT_EQ(bytes(out), Hmac(haSHA256, key, data, 32)) << "key and output one object";

  // U1 = HMAC(P, S), U2 = HMAC(P, U1), U3 = HMAC(P, U2), each written over its own input.
  IPtr<iSecretKey> p = secret(Str("password"));
  IPtr<iSecretKey> u = secret(Str("salt"));
  V expected = Str("salt");
  for (int i = 0; i < 3; ++i) {
    expected = Hmac(haSHA256, Str("password"), expected, 32);
    // The message pointer leads into the object that receives the output. In the first round that
    // object grows from 4 to 32 bytes, which may move its storage, so the message must be consumed
    // before the resize.
    HMAC(p, u->GetKey(), u->GetKeyLen(), haSHA256, 32, u);
    EXPECT_EQ(bytes(u), expected) << i;
  }
  // A shorter MAC into the data's own key: the data are read whole first.
  IPtr<iSecretKey> d = secret(data);
  TBytes tb(d->GetKey(), static_cast<size_t>(d->GetKeyLen()));
  // Here the output shrinks its own input, from 28 bytes to 10. Resizing first would cut the
  // message to its beginning and give a different MAC.
  HMAC(p, d->GetKey(), d->GetKeyLen(), haSHA1, 10, d);
  EXPECT_EQ(bytes(d), Hmac(haSHA1, Str("password"), data, 10));
}

TEST(HMAC, NegativeLengthsRaiseRangeErrors) {
  const V key = Str("key"), data = Str("data");
  V mac(32);
  EXPECT_THROW(HMAC(key.data(), -1, data.data(), 4, haSHA256, mac.data(), 32), ERangeError);
  EXPECT_THROW(HMAC(key.data(), 3, data.data(), -1, haSHA256, mac.data(), 32), ERangeError);
  // INT32_MIN is the extreme case: it has no positive counterpart in 32 bits, and two of them
  // overflow when added. The lengths must be rejected before any arithmetic on them.
  EXPECT_THROW(HMAC(key.data(), INT32_MIN, data.data(), INT32_MIN, haSHA256, mac.data(), 32), ERangeError);
  IPtr<tSecretKey> sk = tSecretKey::Create();
  sk->SetKey(key.data(), 3, 0);
  IPtr<iSecretKey> out;
  EXPECT_THROW(HMAC(IPtr<iSecretKey>(sk.get()), data.data(), -4, haSHA256, 32, out), ERangeError);
  // The requested MAC length is checked like the input lengths.
  EXPECT_THROW(HMAC(IPtr<iSecretKey>(sk.get()), data.data(), 4, haSHA256, -1, out), ERangeError);
  tOwned<tHash> h(CreateHash(FindHashClass(haSHA256), false));
  EXPECT_THROW(HMACBegin(key.data(), -3, *h), ERangeError);
  // The rejected call leaves the hash object usable, so the same one starts properly here. HMACEnd
  // takes the key a second time for the outer hash and must check its length again.
  HMACBegin(key.data(), 3, *h);
  EXPECT_THROW(HMACEnd(key.data(), -3, *h, mac.data(), 32), ERangeError);
  // Zero lengths are the empty key and message, as before.
  HMAC(key.data(), 0, data.data(), 0, haSHA256, mac.data(), 32);
  // The call above passes real pointers with length 0, this one the data() of empty vectors, which
  // may be null. Both must give the same MAC.
  EXPECT_EQ(mac, Hmac(haSHA256, V(), V(), 32));
}

namespace {

// The plain, unkeyed digest, from which the tests below rebuild the keyed constructions step by
// step.
V Digest(tHashAlgorithm a, const V& m) {
  tOwned<tHash> p(CreateHash(FindHashClass(a), false));
  p->HashData(m.data(), static_cast<int64_t>(m.size()));
  V d(static_cast<size_t>(p->DigestSize()));
  p->Done(d.data());
  return d;
}

// Joins the parts in the order given, so that the expected inputs read like the formulas they
// stand for.
V Cat(std::initializer_list<V> aParts) {
  V r;
  for (const V& p : aParts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

// Returns a new key object for each use, so a hash that replaces an over-long key cannot change
// the test's own bytes. The returned pointer keeps the object alive after the local one is gone.
IPtr<iSecretKey> SecretOf(const V& b) {
  IPtr<tSecretKey> k = tSecretKey::Create();
  k->SetKey(b.data(), static_cast<int32_t>(b.size()), 0);
  return IPtr<iSecretKey>(k.get());
}

}  // namespace

// khmNull: the key-prefix construction of SSL 3.0 with pads of the block size, on any
// hash: hash(key, 0x5C x B, hash(key, 0x36 x B, data)).
TEST(KeyedHash, NullMethodIsKeyPrefixWithBlockSizePads) {
  const V key(13, 0x2A), data = Str("message under khmNull");
  for (tHashAlgorithm a : {haSHA1, haSHA256, haSHA512}) {
    tOwned<tHash> h(CreateHash(FindHashClass(a), false));
    h->SetKeyedHashMethod(khmNull);
    h->SetKey(SecretOf(key));
    h->SetUp();
    h->HashData(data.data(), static_cast<int64_t>(data.size()));
    V mac(static_cast<size_t>(h->DigestSize()));
    h->Done(mac.data());
    // Rate() gives the block size, hence the pad length: 64 for SHA-1 and SHA-256, 128 for
    // SHA-512. With SHA-256 the inner input is 13 + 64 + 21 = 98 bytes and the outer one 13 + 64 +
    // 32 = 109.
    const size_t b = static_cast<size_t>(h->Rate());
    const V inner = Digest(a, Cat({key, V(b, 0x36), data}));
    EXPECT_EQ(mac, Digest(a, Cat({key, V(b, 0x5C), inner}))) << int(a);
  }
}

// khmSSL3Finished: what was hashed before SetUp (the handshake messages and the sender)
// stays, and key and pad 1 follow it: hash(key, pad2, hash(messages, key, pad1)).
TEST(KeyedHash, SSL3FinishedKeepsWhatWasHashedBeforeSetUp) {
  const V master(48, 0x0F), messages = Str("ClientHello ServerHello ... CLNT");
  const struct {
    tHashAlgorithm Alg;
    size_t Pad;
  } kCases[] = {{haSHA1, 40}};
  for (const auto& k : kCases) {
    tOwned<tHash> h(CreateHash(FindHashClass(k.Alg), false));
    h->SetKeyedHashMethod(khmSSL3Finished);
    h->SetKey(SecretOf(master));
    // The order matters: the messages go in before SetUp, which must add key and pad to the
    // running hash and not restart it.
    h->HashData(messages.data(), static_cast<int64_t>(messages.size()));
    h->SetUp();
    V mac(static_cast<size_t>(h->DigestSize()));
    h->Done(mac.data());
    // Unlike the record MAC, the inner hash has the messages first and the key after them. The
    // outer hash keeps the usual order of key, pad and inner digest.
    const V inner = Digest(k.Alg, Cat({messages, master, V(k.Pad, 0x36)}));
    EXPECT_EQ(mac, Digest(k.Alg, Cat({master, V(k.Pad, 0x5C), inner})));
  }
  // Only SHA-1 and MD5 have SSL 3.0 pads.
  tOwned<tHash> h(CreateHash(FindHashClass(haSHA512), false));
  h->SetKeyedHashMethod(khmSSL3Finished);
  h->SetKey(SecretOf(master));
  // As with khmSSL3, the method and key are taken without complaint and SetUp is the call that
  // raises.
  EXPECT_THROW(h->SetUp(), Exception);
}

// HashReverseData hashes the bytes last first; DoneReverse writes the digest reversed.
TEST(Hash, ReverseDataAndReverseDigest) {
  const V data = Str("0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!");
  const V reversed(data.rbegin(), data.rend());
  for (tHashAlgorithm a : {haSHA1, haSHA224, haSHA256, haSHA384, haSHA512}) {
    tOwned<tHash> h(CreateHash(FindHashClass(a), false));
    // Five bytes in normal order leave a partly filled block, so the reversed data does not start
    // on a block boundary. The other 68 of the 73 bytes cross the 64-byte block of the smaller
    // hashes.
    h->HashData(data.data(), 5);
    h->HashReverseData(data.data() + 5, static_cast<int64_t>(data.size() - 5));
    V d(static_cast<size_t>(h->DigestSize()));
    h->Done(d.data());
    V expected = V(data.begin(), data.begin() + 5);
    // Stopping five short of rend() leaves out the bytes that were already hashed forwards, so the
    // expected input is bytes 0 to 4 and then 72 down to 5.
    expected.insert(expected.end(), data.rbegin(), data.rend() - 5);
    EXPECT_EQ(d, Digest(a, expected)) << int(a);

    tOwned<tHash> r(CreateHash(FindHashClass(a), false));
    r->HashData(reversed.data(), static_cast<int64_t>(reversed.size()));
    V rd(static_cast<size_t>(r->DigestSize()));
    r->DoneReverse(rd.data());
    // DoneReverse changes only the order in which the digest is written out. Hashing is the same,
    // so the ordinary digest read backwards is the expected result.
    const V forward = Digest(a, reversed);
    EXPECT_EQ(rd, V(forward.rbegin(), forward.rend())) << int(a);
  }
}
