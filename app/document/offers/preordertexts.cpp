// An object's pre-orders written as text for the info fields of subjects, families and folders,
// built the same way over either back end's pre-order groups.
#include "document/offers/preordertexts.h"

#include <functional>
#include <string_view>

#include "afx/afxexception.h"
#include "document/thedocument.h"
#include "win32/resources.h"

namespace {

// PreOrderTextString loads these by id for the description; the codes and the summary write fixed
// marks instead.
const ResourceTableRegistrar g_preOrderTextStrings({{IDS_PREORDER_COMPOSITE_GROUP, u"Composite Group"},
                                                    {IDS_PREORDER_TRADITIONAL_GROUP, u"Traditional Group"},
                                                    {IDS_PREORDER_PACKAGE, u"Package"},
                                                    {IDS_PREORDER_PORTRAIT_PACK, u"Portrait Pack"}});

// Replaces % in the option and content texts of the summary and in the portrait texts of the
// description. The codes keep their %.
constexpr char16_t kPreOrderTextBullet = u'\u2022';

CString PreOrderTextString(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

CString PreOrderTextNumber(int32_t value) {
  CString text;
  text.Format(u"%d", value);
  return text;
}

// An empty filter selects just the pre-orders of no set, whose set id is empty too. The filter
// "07" does not find set "7".
bool PreOrderTextSetMatches(const CObjectID& set, const CString& filter) {
  // Exact text: a set id that differs in case or in leading zeros is another set.
  return filter.View() == std::u16string_view(u"*") || set.View() == filter.View();
}

// Each pre-order of the object whose set matches the filter, with its items, in the back end's
// order.
void PreOrderTextWalk(CTheDocumentImpl& impl, const CTypedObjectID& object, const CString& filter,
                      const std::function<void(const CPreOrderItems&)>& preOrder) {
  // Only the keys of the groups are used; the pre-orders are fetched separately for each group
  // that matches.
  for (const auto& [group, unused] : impl.GetPreOrderGroups(object)) {
    const auto& [set, customer] = group;
    if (!PreOrderTextSetMatches(set, filter)) continue;
    // The customer comes before the set here, the reverse of their order in the group's key.
    // Swapping them would look up the wrong group.
    for (const auto& [id, items] : impl.GetPreOrderItems(object, customer, set)) preOrder(items);
  }
}

// The text of the builder, or the empty text when the back end fails on the way.
CString PreOrderTextGuarded(const std::function<CString()>& build) {
  // A failure drops the whole text, including the part already built, so the caller cannot tell it
  // from an object without pre-orders. A CException is thrown by pointer and has to be released
  // with Delete; the second handler takes everything else.
  try {
    return build();
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
  return CString();
}

// Builds text such as A.2/P5//B, which is package A in two copies with portrait option 5, followed
// by one B. A count of 1 is not written.
CString PreOrderTextCodes(CTheDocumentImpl& impl, const CTypedObjectID& object, const CString& filter) {
  CString text;
  // Kept outside the walk, so that the separator also comes between the last item of one pre-order
  // and the first of the next.
  bool first = true;
  PreOrderTextWalk(impl, object, filter, [&](const CPreOrderItems& items) {
    for (const CPreOrderItem& item : items) {
      if (!first) text += u"//";
      first = false;
      if (!item.m_packageCode.IsEmpty()) {
        text += item.m_packageCode;
        if (item.m_copies != 1) text += u"." + PreOrderTextNumber(item.m_copies);
        if (!item.GetOptionsText().IsEmpty()) {
          static const std::pair<int32_t, const char16_t*> kMarks[] = {{PREORDER_KIND_PORTRAIT, u"/P"},
                                                                       {PREORDER_KIND_COMPOSITE, u"/C"},
                                                                       {PREORDER_KIND_GROUP, u"/G"}};
          // Marks follow the order of the table, whatever order the options have in the item, and
          // a kind without text gets no mark.
          for (auto [kind, mark] : kMarks) {
            const CString option = item.GetKindText(kind);
            if (!option.IsEmpty()) text += mark + option;
          }
        }
      }
      // Contents follow the package code, or stand alone when the item has none. Only a portrait
      // adds its text; a group in three copies is written /G.3.
      for (const CPreOrderContent& content : item.m_contents) {
        if (content.m_kind == PREORDER_KIND_PORTRAIT)
          text += u"/P" + content.GetField(-1);
        else if (content.m_kind == PREORDER_KIND_COMPOSITE)
          text += u"/C";
        else if (content.m_kind == PREORDER_KIND_GROUP)
          text += u"/G";
        if (content.m_copies != 1) text += u"." + PreOrderTextNumber(content.m_copies);
      }
    }
  });
  return text;
}

CString PreOrderTextDescription(CTheDocumentImpl& impl, const CTypedObjectID& object, const CString& filter) {
  const CPackages& packages = impl.GetPackageList();
  CString text;
  bool first = true;
  PreOrderTextWalk(impl, object, filter, [&](const CPreOrderItems& items) {
    for (const CPreOrderItem& item : items) {
      if (!first) text += u" / ";
      first = false;
      if (!item.m_packageCode.IsEmpty()) {
        // A code that the package list lacks is still shown, as Package A for the code A.
        if (packages.HasPackage(item.m_packageCode))
          text += packages.GetPackageDescription(item.m_packageCode);
        else
          text += PreOrderTextString(IDS_PREORDER_PACKAGE) + u" " + item.m_packageCode;
        // A package is given by its description alone; its copies, options and contents are not
        // written.
        continue;
      }
      // Contents use the same separator as items, so the text does not show where an item ends. A
      // portrait content 5 in two copies and then a group read Portrait Pack 5 x 2 / Traditional
      // Group.
      bool firstContent = true;
      for (const CPreOrderContent& content : item.m_contents) {
        if (!firstContent) text += u" / ";
        firstContent = false;
        if (content.m_kind == PREORDER_KIND_PORTRAIT) {
          text += PreOrderTextString(IDS_PREORDER_PORTRAIT_PACK) + u" " + content.GetField(-1);
          text.Replace(u'%', kPreOrderTextBullet);
        } else if (content.m_kind == PREORDER_KIND_COMPOSITE) {
          text += PreOrderTextString(IDS_PREORDER_COMPOSITE_GROUP);
        } else if (content.m_kind == PREORDER_KIND_GROUP) {
          text += PreOrderTextString(IDS_PREORDER_TRADITIONAL_GROUP);
        }
        if (content.m_copies != 1) text += u" x " + PreOrderTextNumber(content.m_copies);
      }
    }
  });
  return text;
}

// The summary of one set id ("*" is not special here).
CString PreOrderTextSummary(CTheDocumentImpl& impl, const CTypedObjectID& object, const CString& setID) {
  const bool database = impl.IsDatabaseJob();
  CString text;
  PreOrderTextWalk(impl, object, setID, [&](const CPreOrderItems& items) {
    // Left before the separator is added, so an empty pre-order does not leave a bar with nothing
    // beside it.
    if (items.empty()) return;
    if (!text.IsEmpty()) text += u" | ";
    // Starts again for each pre-order, because here a bar parts the pre-orders, a slash the items
    // and a space the contents.
    bool firstItem = true;
    for (const CPreOrderItem& item : items) {
      if (!firstItem) text += u" / ";
      firstItem = false;
      if (!item.m_packageCode.IsEmpty()) {
        text += u"[" + item.m_packageCode + u"]";
        if (item.m_copies != 1) text += u"." + PreOrderTextNumber(item.m_copies);
        if (!item.GetOptionsText().IsEmpty()) {
          // Each name brings its own leading space and opening bracket, so package A in two copies
          // with portrait option 5 reads [A].2 pp(5).
          static const std::pair<int32_t, const char16_t*> kNames[] = {{PREORDER_KIND_PORTRAIT, u" pp("},
                                                                       {PREORDER_KIND_COMPOSITE, u" cmp("},
                                                                       {PREORDER_KIND_GROUP, u" grp("}};
          CString options;
          for (auto [kind, name] : kNames) {
            const CString option = item.GetKindText(kind);
            if (!option.IsEmpty()) options += name + option + u")";
          }
          options.Replace(u'%', kPreOrderTextBullet);
          text += options;
        }
        // Depends on the back end alone: in a job file, a space ends each package even when no
        // contents follow, while a database job gets plain [A] / [B].
        if (!database) text += u" ";
      }
      bool firstContent = true;
      for (const CPreOrderContent& content : item.m_contents) {
        if (!firstContent) text += u" ";
        firstContent = false;
        const CString whole = content.GetField(-1);
        if (content.m_kind == PREORDER_KIND_PORTRAIT) {
          // A portrait keeps its brackets around an empty text, as pp(), while the other two kinds
          // then write their name alone.
          text += u"pp(" + whole + u")";
        } else if (content.m_kind == PREORDER_KIND_COMPOSITE || content.m_kind == PREORDER_KIND_GROUP) {
          text += content.m_kind == PREORDER_KIND_COMPOSITE ? u"cmp" : u"grp";
          if (!whole.IsEmpty()) text += u"(" + whole + u")";
        }
        text.Replace(u'%', kPreOrderTextBullet);
        if (content.m_copies != 1) text += u"." + PreOrderTextNumber(content.m_copies);
      }
    }
  });
  return text;
}

}  // namespace

CString CTheDocument::GetPreOrderCodes(const CTypedObjectID& object, const CString& setFilter) {
  return PreOrderTextGuarded([&] { return PreOrderTextCodes(*m_impl, object, setFilter); });
}

CString CTheDocument::GetPreOrderDescription(const CTypedObjectID& object, const CString& setFilter) {
  return PreOrderTextGuarded([&] { return PreOrderTextDescription(*m_impl, object, setFilter); });
}

CString CTheDocument::GetPreOrderSummary(const CTypedObjectID& object, const CString& setFilter) {
  // Each set runs under a guard of its own, so a failure in one blanks that set's part and leaves
  // the others in place.
  auto single = [&](const CString& setID) {
    return PreOrderTextGuarded([&] { return PreOrderTextSummary(*m_impl, object, setID); });
  };
  // A single set is returned without its name in front; names appear only in the text for all
  // sets.
  if (setFilter.View() != std::u16string_view(u"*")) return single(setFilter);
  // The sets' list and names are read outside the guard: their failure reaches the caller.
  CString text = single(CString());
  for (const CObjectID& set : m_impl->GetOrderSets()) {
    const CString summary = single(set);
    // A set without text is left out along with its name. In a database job, [A] in no set and [B]
    // in a set named Spring give [A] Spring: [B].
    if (summary.IsEmpty()) continue;
    if (!text.IsEmpty()) text += u" ";
    text += m_impl->GetOrderSetName(set) + u": " + summary;
  }
  return text;
}
