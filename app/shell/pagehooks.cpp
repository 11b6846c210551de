#include "shell/pagehooks.h"

#include "core/eventbus.h"
#include "output/renderfill.h"
#include "output/renderholders.h"
#include "output/renderreplacewithcopy.h"
#include "pages/grouppagedocumentadapter.h"
#include "pages/grouppagerender.h"
#include "pages/packpagedocumentadapter.h"
#include "shell/options.h"

namespace {

class PageHooksOptionsSink : public EventSink {
 public:
  void OnEvent(EventSource*, const Event& event) override {
    if (dynamic_cast<const OptionsChange*>(&event)) ApplyPageOptions();
  }
};

PageHooksOptionsSink& PageHooksSink() {
  static PageHooksOptionsSink sink;
  return sink;
}

// A layout's page references as the pack pages place them: the engine's frames are centred, the
// pack pages' rectangles start at the top-left corner. The references carry no quarter turn of
// their own; their angle says how they are drawn.
std::vector<CPackNestedNode> PageHooksNestedNodes(yvoImage::IImage* layout) {
  std::vector<CPackNestedNode> nodes;
  for (const RenderPageReference& reference : RenderCollectPageReferences(layout)) {
    CPackNestedNode node;
    node.kind = reference.kind;
    node.name = reference.name;
    node.attributes = reference.namedValues;
    node.geometry.units = reference.frame.units;
    node.geometry.left = reference.frame.x - reference.frame.width / 2;
    node.geometry.top = reference.frame.y - reference.frame.height / 2;
    node.geometry.width = reference.frame.width;
    node.geometry.height = reference.frame.height;
    node.geometry.angle = reference.frame.angle;
    nodes.push_back(std::move(node));
  }
  return nodes;
}

}  // namespace

void ApplyPageOptions() {
  CGroupPageDocumentAdapter::SetCorrectTemplateHolePlacement(COptions::CorrectTemplateHolePlacement);
}

void InstallPageHooks(EventSource* events) {
  SetGroupPageApplyInfoSource(&RenderApplyInfoSource);
  RenderInstallCompositePageHooks();
  SetPackPageNestedNodeReader(&PageHooksNestedNodes);
  // Read at every use, so a change of the options needs no notice here.
  SetPackPageOptionsSource([] {
    const COptions& options = GetOptions();
    CPackPageOptions pack;
    pack.viewWidth = options.ViewSizeWidth;
    pack.viewHeight = options.ViewSizeHeight;
    pack.correctTemplateHolePlacement = COptions::CorrectTemplateHolePlacement;
    return pack;
  });
  ApplyPageOptions();
  if (events) {
    events->RemoveSink(&PageHooksSink());
    events->AddSink(&PageHooksSink());
  }
}
