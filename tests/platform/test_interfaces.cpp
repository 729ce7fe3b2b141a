// Supports: cross-casts between interfaces (virtual bases) answer from a cache kept per vptr,
// so the answers must stay right across classes whose interfaces lie at other offsets, many
// more classes than the cache has slots, objects under construction and objects that answer
// an interface through QueryInterface only.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "rtl.h"

namespace vq {
namespace {

struct iShape : virtual IInterface {
  VQ_IID(iShape, "{5A0C6B60-21E4-4C43-9D0B-3E7B1E0C1A01}");
  virtual int Corners() = 0;
};
struct iNamed : virtual IInterface {
  VQ_IID(iNamed, "{5A0C6B60-21E4-4C43-9D0B-3E7B1E0C1A02}");
  virtual int Tag() = 0;
};
struct iExtra : virtual iShape {
  VQ_IID(iExtra, "{5A0C6B60-21E4-4C43-9D0B-3E7B1E0C1A03}");
};

// Padding of a different size before the interfaces moves them to other offsets per class.
template <int N>
class tShape : public tInterfacedObject, public virtual iShape, public virtual iNamed {
 public:
  int Corners() override { return N; }
  int Tag() override { return 100 + N; }

 private:
  char fPad[8 * N + 1] = {};
};

// Asks for iNamed while its heir is still being built: only the base's answer may come back.
class tEarly : public tInterfacedObject, public virtual iShape {
 public:
  tEarly() { fNamedDuringConstruction = bool(Supports<iNamed>(static_cast<iShape*>(this))); }
  int Corners() override { return 1; }
  bool fNamedDuringConstruction = true;
};
class tLate : public tEarly, public virtual iNamed {
 public:
  int Tag() override { return 7; }
};

// Answers iNamed with another object's interface (beyond its own class graph).
class tDelegating : public tInterfacedObject, public virtual iShape {
 public:
  explicit tDelegating(IPtr<iNamed> aInner) : fInner(std::move(aInner)) {}
  int Corners() override { return 0; }
  HRESULT QueryInterface(const TGUID& aIID, void** aObj) noexcept override {
    if (aIID == iNamed::IID) {
      fInner->_AddRef();
      *aObj = fInner.get();
      return S_OK;
    }
    return tInterfacedObject::QueryInterface(aIID, aObj);
  }

 private:
  IPtr<iNamed> fInner;
};

template <int... N>
std::vector<IPtr<iShape>> Shapes(std::integer_sequence<int, N...>) {
  return {IPtr<iShape>(NewIntf<tShape<N + 1>>())...};
}

TEST(Interfaces, CrossCastsStayRightAcrossClassesAndOffsets) {
  // 20 classes for 8 slots, cast in several rounds so that slots are replaced and hit.
  const std::vector<IPtr<iShape>> shapes = Shapes(std::make_integer_sequence<int, 20>());
  for (int round = 0; round < 4; ++round) {
    for (size_t i = 0; i < shapes.size(); ++i) {
      IPtr<iNamed> n = Supports<iNamed>(shapes[i]);
      ASSERT_TRUE(n) << i;
      EXPECT_EQ(n->Tag(), 100 + shapes[i]->Corners()) << i;
      IPtr<iShape> back = Supports<iShape>(n);
      ASSERT_TRUE(back);
      EXPECT_EQ(back.get(), shapes[i].get());
      EXPECT_FALSE(Supports<iExtra>(n)) << i;  // a miss is answered again, never from a slot
    }
  }
}

TEST(Interfaces, CastsDuringConstructionAnswerForTheClassBeingBuilt) {
  IPtr<iNamed> before = Supports<iNamed>(IPtr<iShape>(NewIntf<tLate>()));  // fills the slot
  ASSERT_TRUE(before);
  for (int i = 0; i < 3; ++i) {
    IPtr<tLate> late = NewIntf<tLate>();
    EXPECT_FALSE(late->fNamedDuringConstruction);
    IPtr<iNamed> n = Supports<iNamed>(static_cast<iShape*>(late.get()));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->Tag(), 7);
  }
}

TEST(Interfaces, QueryBeyondTheClassGraphStillAnswers) {
  IPtr<iShape> inner = NewIntf<tShape<3>>();
  IPtr<iNamed> innerNamed = Supports<iNamed>(inner);
  IPtr<iShape> outer = NewIntf<tDelegating>(innerNamed);
  for (int i = 0; i < 3; ++i) {
    IPtr<iNamed> n = Supports<iNamed>(outer);
    ASSERT_TRUE(n);
    EXPECT_EQ(n.get(), innerNamed.get());
    EXPECT_EQ(n->Tag(), 103);
  }
}

}  // namespace
}  // namespace vq
