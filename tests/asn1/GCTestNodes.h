// Collected classes the collector tests share: a node with two strong fields, a weak field
// and a vector of strong fields, made by a manager the test chooses.
#pragma once

#include <atomic>
#include <vector>

#include "vqGC.h"

namespace gctest {

using namespace vq;

// The manager the test classes allocate from (each test makes its own).
inline tGCManager*& TestManager() {
  static tGCManager* m = nullptr;
  return m;
}

struct iNode : virtual iGCField {
  static constexpr TGUID IID = StringToGUID("{6A0C1E2B-7D44-4E0B-9A51-3C2E8F0D1A11}");
  virtual int32_t Id() const noexcept = 0;
};
struct iNodeWeak : virtual iGCWeakField {
  static constexpr TGUID IID = StringToGUID("{6A0C1E2B-7D44-4E0B-9A51-3C2E8F0D1A12}");
};

// Destructor runs, by node id.
inline std::vector<int32_t>& Destroyed() {
  static std::vector<int32_t> v;
  return v;
}

class tNode : public tGCAbstractObject, public iNode, public iNodeWeak {
  GC_FIELDS(tNode, tGCAbstractObject, GC_FIELD(fA), GC_FIELD(fB), GC_FIELD(fW), GC_FIELD(fItems))

 public:
  static tGCManager* GetManager() noexcept { return TestManager(); }
  const char* ClassName() const noexcept override { return "tNode"; }
  int32_t Id() const noexcept override { return fId; }
  void Lock() override {}
  void Unlock() override {}

  tGCRef<iNode> fA, fB;
  tGCRef<iNodeWeak> fW;
  std::vector<tGCRef<iNode>> fItems;

 protected:
  explicit tNode(int32_t aId) : fId(aId) {}
  ~tNode() override {
    auto& d = Destroyed();
    if (fId >= 0 && static_cast<size_t>(fId) < d.size()) ++d[fId];
  }

 private:
  int32_t fId;
};

inline tNode* Node(iNode* i) { return static_cast<tNode*>(i->GetInstance()); }
inline tNode* Node(const IPtr<iNode>& i) { return Node(i.get()); }

}  // namespace gctest
