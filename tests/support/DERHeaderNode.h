// A header-tree node for tests and fuzzing: every item header becomes a new child, held
// counted in order, that takes the header over.
#pragma once

#include <vector>

#include "vqDERUtils.DERHeader.h"

namespace vqtest {

// Builds a plain tree of headers without judging what it is given. GetItemFor supplies a child of
// this same type whatever header arrives, and AcceptHeader copies the header's fields and accepts.
// The child list owns counted references, so removing a node there may destroy it.
class tDERNode : public vq::tDERHeader {
 public:
  static const vq::tMappedObjectClassRec ClassRec;
  vq::tMappedObjectClass ClassType() const noexcept override { return &ClassRec; }

  // The cast is unchecked: each child must be a tDERNode, which is what GetItemFor creates.
  void AddChild(vq::tDERHeader* aChild) override { fChildren.emplace_back(static_cast<tDERNode*>(aChild)); }
  void RemoveChild(vq::tDERHeader* aChild) override {
    for (auto it = fChildren.begin(); it != fChildren.end(); ++it)
      if (it->get() == aChild) {
        // Erasing invalidates the iterator, hence the immediate return.
        fChildren.erase(it);
        return;
      }
  }
  void ClearChildren() override {
    // Each child is told first, while the list's reference still keeps it alive; the references go
    // afterwards.
    for (auto& c : fChildren) c->ClearByOwner();
    fChildren.clear();
  }
  vq::tDERHeader* GetItemFor(int32_t, vq::tBaseDERHeader&) override {
    return vq::tDERHeader::CreateTag<tDERNode>(this, this, vq::cClsUniversal, false, vq::cAnyTag, false, u"");
  }
  bool AcceptHeader(vq::tBaseDERHeader& aHeader, bool& aSkip) override {
    aSkip = false;
    fCls = aHeader.Cls();
    fConstructed = aHeader.Constructed();
    fTag = aHeader.Tag();
    fLength = aHeader.Length();
    return true;
  }
  bool SkipToNextItem() override { return false; }
  void ContentsSkipped() override { ++fSkipped; }
  int32_t IndexOf(const vq::tDERHeader* aChild) const override {
    for (size_t i = 0; i < fChildren.size(); ++i)
      if (fChildren[i].get() == aChild) return static_cast<int32_t>(i);
    return -1;
  }

  std::vector<vq::IPtr<tDERNode>> fChildren;
  int fSkipped = 0;

 protected:
  explicit tDERNode(vq::tDERHeader* aOwner) : vq::tDERHeader(aOwner) {}
  friend struct vq::tConstruct;
};

// Being inline, the record can be defined in this header and still be one object across files.
// Create passes no owner, which makes a root node.
inline const vq::tMappedObjectClassRec tDERNode::ClassRec = {
    .ClassName = "tDERNode", .Parent = &vq::tDERHeader::ClassRec,
    .Create = []() -> vq::tMappedObject* { return vq::New<tDERNode>(nullptr); }};

}  // namespace vqtest
