// The arrangement of a composite page: one common block size for the page's block areas, the
// grid of every area, how the items are shared out and where each block goes. The search runs on
// a worker thread of its own; results are kept as text under a digest of every input.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "imaging/yvoframe.h"
#include "win32/cstring.h"
#include "win32/types.h"

// The two stored text forms of an arrangement: the key, 22 characters of URL-safe base64 of a
// digest over every input, and the result as a stream of numbers.
using ArrangementKey = CString;
using ArrangementText = CString;

class CCompositeArrangement {
 public:
  using FRAME = yvoImage::TYvoFrame<>;
  using EXTENT = yvoImage::TYvoSize;
  // Ordered by code unit; sets compare element by element, a shorter prefix first.
  using KEY_SET = std::set<std::u16string>;

  enum : int {
    MODE_MASK = 0x0F,
    MODE_SINGLE_ROW = 4,
    MODE_TAPER = 5,
    GROUP_TYPE = 0x10,
    PREFER_COLUMNS = 0x100,
    PREFER_ROWS = 0x200,
  };

  struct AREA {
    FRAME frame;
    int horizontalAlignment = 0;  // 0 centred, 1 towards x - width/2, 2 towards x + width/2
    int verticalAlignment = 0;    // 0 centred, 1 towards y + height/2, 2 towards y - height/2
    int rowOrder = 0;             // 0 to 4
    int directionA = 0;
    int directionB = 0;
    std::vector<FRAME> obstacles;
    int boardPlace = 0;  // 0 none, 1 middle, 2 first, 3 second, 4 last, 5 second-to-last row
    bool groupArea = false;
    KEY_SET keys;
    int firstRowCount = 0;
    int lastRowCount = 0;
  };

  struct GROUP {
    int id = 0;
    int memberCount = 0;
    std::set<int> areas;
  };

  struct INPUT {
    std::vector<AREA> areas;
    std::map<int, KEY_SET> stringSets;
    std::map<KEY_SET, GROUP> groups;
    std::map<int, int> areaGroupIds;
    std::map<std::u16string, int> subjectGroups;
    double scaleX = 1, scaleY = 1, offsetX = 0, offsetY = 0;
  };

  struct PLACEMENT {
    EXTENT blockSize{yvoImage::Relative, 1, 1, 0};
    std::vector<FRAME> blockFrames;  // in filling order
    std::vector<int> order;          // per slot in reading order: its index in blockFrames
    bool board = false;
    FRAME boardFrame{yvoImage::Relative, 0, 0, 1, 1, 0};
  };

  struct GRID {
    struct RUN {
      double centre = 0;  // in cells from the row's left edge
      int items = 0;
      int width = 0;
      int length = 0;  // parity reference
    };
    struct ROW {
      std::vector<RUN> runs;
      bool hasGap = false;
    };

    GRID(int columns, int rows, const std::vector<bool>& mask);
    int RowItems(int row) const;
    void RemoveRow(int row);
    int RunClass(int row) const;
    double LeftReach(int row) const;
    double RightReach(int row) const;
    // Items never go below 0; a run that reaches 0 marks the grid changed.
    void Take(RUN& run, int n = 1);
    void Give(RUN& run, int n = 1);

    int columns = 0;
    int rows = 0;
    int cells = 0;
    std::vector<ROW> rowList;
    bool changed = false;
  };

  // Block slots of one part in reading order, and per row its runs and filling order.
  struct SLOTS {
    struct ROW {
      int row = 0;
      std::vector<std::pair<int, int>> runs;  // first slot, slot count
      std::vector<int> fill;
    };
    std::vector<FRAME> frames;
    std::vector<ROW> rows;
  };

  class PART {
   public:
    PART(const AREA& area, const EXTENT& boardSize, double horizontalOverlap, double verticalOverlap,
         bool singleRow);

    // Sizing as the part that leads a search step.
    void FirstSizing(const EXTENT& aspect);
    int SetBlockSize(const EXTENT& size);
    void Grow(int flags);
    int Rescale();
    int CountCells();
    bool CheckRowLimits(int itemCount) const;
    void Empty();
    double FillRows(int count, int flags, bool groupPass);
    // Also fits the board block to the squeezed cells.
    SLOTS GetSlots(double density, int flags);

    FRAME frame;
    const std::vector<FRAME>& obstacles;
    int horizontalAlignment, verticalAlignment, rowOrder, directionA, directionB;
    int firstRowCount, lastRowCount, boardPlace;
    const EXTENT& boardSize;
    double horizontalOverlap, verticalOverlap;
    bool singleRow;
    double aspectWidth = 1, aspectHeight = 1;
    int columns = 0, rows = 0;
    std::vector<bool> mask;  // rows x columns, row by row
    int cells = 0;
    FRAME usedFrame{yvoImage::Relative, 0, 0, 1, 1, 0};
    EXTENT blockSize;
    FRAME boardFrame{yvoImage::Relative, 0, 0, 1, 1, 0};
    std::shared_ptr<GRID> grid;

   private:
    double ColumnFactor(int n) const { return n - (n - 1) * horizontalOverlap; }
    double RowFactor(int n) const { return n - (n - 1) * verticalOverlap; }
  };

  // Where results are looked up before a search and offered after it.
  class CACHE {
   public:
    virtual ~CACHE() = default;
    virtual ArrangementText Lookup(ArrangementKey key) = 0;
    virtual void Store(ArrangementKey key, ArrangementText text) = 0;
  };

  // The digest state after an input, which the arrangements run on one input (a page's featured
  // arrangement and those of its groups, and pages that take the same kept template reading) share
  // so that the input is digested once.
  struct INPUT_DIGEST;
  static std::shared_ptr<INPUT_DIGEST> NewInputDigest();

  explicit CCompositeArrangement(CACHE* cache);
  CCompositeArrangement(const CCompositeArrangement&) = delete;
  CCompositeArrangement& operator=(const CCompositeArrangement&) = delete;
  // Stops and waits for a running search.
  ~CCompositeArrangement();

  void Run(const INPUT& input, const EXTENT& blockSize, int count, int flags, double horizontalOverlap,
           double verticalOverlap, const EXTENT& boardSize);
  void Run(const INPUT& input, const EXTENT& blockSize, int count, int flags, double horizontalOverlap,
           double verticalOverlap, const EXTENT& boardSize, const KEY_SET& keySet);
  // inputDigest: shared by every run on the same input, or null.
  void Run(const INPUT& input, const EXTENT& blockSize, int count, int flags, double horizontalOverlap,
           double verticalOverlap, const EXTENT& boardSize, const KEY_SET& keySet,
           std::shared_ptr<INPUT_DIGEST> inputDigest);
  // On an input shared with other arrangements instead of a copy of its own; input stays empty.
  void Run(std::shared_ptr<const INPUT> sharedInput, const EXTENT& blockSize, int count, int flags,
           double horizontalOverlap, double verticalOverlap, const EXTENT& boardSize, const KEY_SET& keySet,
           std::shared_ptr<INPUT_DIGEST> inputDigest);
  // What the arrangement runs on: the shared input of the last run, else input.
  const INPUT& GetInput() const { return m_sharedInput ? *m_sharedInput : input; }
  void Stop();
  bool IsDone();
  void Wait();
  bool Succeeded() const { return succeeded; }
  CString GetMessage() const { return message; }
  ArrangementKey GetKey();
  void StoreInCache();

  // The search itself, on the worker thread; also callable directly.
  std::pair<bool, CString> Search();
  FRAME MapFrame(const FRAME& frame) const;

  CACHE* cache;
  bool stored = false;
  INPUT input;
  EXTENT blockSize{yvoImage::Relative, 1, 1, 0};
  int itemCount = 0;
  int flags = 0;
  double horizontalOverlap = 0;
  double verticalOverlap = 0;
  KEY_SET keySet;
  EXTENT boardSize{yvoImage::Relative, 1, 1, 0};
  ArrangementKey keyText;
  std::vector<PLACEMENT> placements;
  bool succeeded = false;
  CString message;
  HANDLE stopEvent;
  HANDLE doneEvent;

 private:
  static DWORD WINAPI ArrangementThreadProc(LPVOID parameter);
  bool StopRequested() const;
  // The items the groups' areas take before the others share the rest.
  int64_t GroupNeeds() const;
  void JoinWorker();
  void StopWorker();
  // Run's work once the input is in place.
  void Start(const EXTENT& blockSize, int count, int flags, double horizontalOverlap, double verticalOverlap,
             const EXTENT& boardSize, const KEY_SET& keySet, std::shared_ptr<INPUT_DIGEST> inputDigest);

  HANDLE m_thread = nullptr;
  std::shared_ptr<INPUT_DIGEST> m_inputDigest;
  std::shared_ptr<const INPUT> m_sharedInput;
};

// Blocks are counted so that n of them fit the length and n + 1 reach or pass it.
int CountFitting(double length, double size, double overlap);
bool IsPointInFrame(const CCompositeArrangement::FRAME& frame, const yvoImage::TYvoPoint& point);

ArrangementText ArrangementToText(const std::vector<CCompositeArrangement::PLACEMENT>& placements);
// Empty for empty, damaged or unknown text.
std::vector<CCompositeArrangement::PLACEMENT> ArrangementFromText(const ArrangementText& text);
