/*
 * Edits a sort order of up to three keys, each made of a type, a field and a direction.
 * OnInitDialog turns the keys in m_sort into rows of values that the lists can select, a change of
 * type rebuilds that row's fields, and OnOK turns the rows back into keys. Types 1 and 2 are
 * subject and folder, whose fields are known by name; types from 256 up stand for the sort's own
 * groups, whose fields are known by index. A row can be used only when the row before it has a
 * type.
 */
#include "shell/itemssortdlg.h"

#include <utility>

#include "afx/afxwin.h"
#include "win32/resources.h"

namespace {

constexpr DWORD kSortChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kSortRadio = kSortChild | BS_AUTORADIOBUTTON;
constexpr DWORD kSortList = kSortChild | WS_TABSTOP | WS_BORDER;

// Ids run four to a row: type list, field list, ascending, descending. WS_GROUP on "ascending"
// opens a radio group, and WS_GROUP on the next row's type list, or on OK after the last row,
// closes it. Without these the radio buttons of different rows would clear one another.
const DialogTemplate kItemsSortTemplate{
    IDD_ITEMS_SORT,
    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    0,
    0,
    304,
    104,
    u"Subjects Sort",
    u"MS Shell Dlg",
    8,
    {
        {u"BUTTON", u"Sort order", 0xFFFF, kSortChild | BS_GROUPBOX, 7, 7, 290, 68},
        {u"STATIC", u"&1st", 0xFFFF, kSortChild | SS_LEFT, 14, 21, 18, 8},
        {u"wyrMenuListCtl", nullptr, 3219, kSortList, 34, 19, 60, 13},
        {u"wyrMenuListCtl", nullptr, 3220, kSortList, 98, 19, 80, 13},
        {u"BUTTON", u"ascending", 3221, kSortRadio | WS_TABSTOP | WS_GROUP, 184, 21, 52, 10},
        {u"BUTTON", u"descending", 3222, kSortRadio, 238, 21, 54, 10},
        {u"STATIC", u"&2nd", 0xFFFF, kSortChild | SS_LEFT, 14, 39, 18, 8},
        {u"wyrMenuListCtl", nullptr, 3223, kSortList | WS_GROUP, 34, 37, 60, 13},
        {u"wyrMenuListCtl", nullptr, 3224, kSortList, 98, 37, 80, 13},
        {u"BUTTON", u"ascending", 3225, kSortRadio | WS_TABSTOP | WS_GROUP, 184, 39, 52, 10},
        {u"BUTTON", u"descending", 3226, kSortRadio, 238, 39, 54, 10},
        {u"STATIC", u"&3rd", 0xFFFF, kSortChild | SS_LEFT, 14, 57, 18, 8},
        {u"wyrMenuListCtl", nullptr, 3227, kSortList | WS_GROUP, 34, 55, 60, 13},
        {u"wyrMenuListCtl", nullptr, 3228, kSortList, 98, 55, 80, 13},
        {u"BUTTON", u"ascending", 3229, kSortRadio | WS_TABSTOP | WS_GROUP, 184, 57, 52, 10},
        {u"BUTTON", u"descending", 3230, kSortRadio, 238, 57, 54, 10},
        {u"BUTTON", u"Save as &Default", IDC_ITEMS_SORT_SAVE_DEFAULT, WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON,
         7, 83, 70, 14},
        {u"BUTTON", u"OK", IDOK, kSortChild | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 191, 83, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kSortChild | WS_TABSTOP | BS_PUSHBUTTON, 247, 83, 50, 14},
    }};
const DialogTemplateRegistrar g_itemsSortTemplates({&kItemsSortTemplate});

const ResourceTableRegistrar g_itemsSortStrings({
    {IDS_ITEMS_SORT_NONE, u"[none]"},
    {IDS_ITEMS_SORT_NAME, u"[name]"},
    {IDS_ITEMS_SORT_FOLDER, u"Folder"},
    {IDS_ITEMS_SORT_SUBJECT, u"Subject"},
    {IDS_ITEMS_SORT_HEIGHT, u"[height]"},
    {IDS_ITEMS_SORT_SORTFIELD, u"[sort-field/tag]"},
    {IDS_ITEMS_SORT_RELATIVE_HEIGHT, u"[relative height]"},
});

CString ItemsSortString(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

// The [name] entry is an empty string value. The type test keeps the number -1, which marks a row
// without a field, from being taken for it; a null BSTR also has length 0 and counts as [name].
bool ItemsSortIsName(const _variant_t& field) {
  return field.vt == VT_BSTR && SysStringLen(field.bstrVal) == 0;
}

CString ItemsSortText(const _variant_t& field) {
  return field.vt == VT_BSTR && field.bstrVal ? CString(field.bstrVal) : CString();
}

// Converts a copy, so the caller's value keeps its type. VT_EMPTY is tested first because
// VariantChangeType would turn it into 0 and the fallback would never be used.
int ItemsSortInt(const _variant_t& value, int fallback) {
  _variant_t copy = value;
  if (copy.vt == VT_EMPTY || FAILED(VariantChangeType(&copy, &copy, 0, VT_I4))) return fallback;
  return int(copy.lVal);
}

}  // namespace

// Only type changes are handled at once, since they rebuild other controls. Fields and directions
// are read from the controls in OnOK.
BEGIN_MESSAGE_MAP(CItemsSortDlg, CDialog)
ON_NOTIFY(MLN_SELCHANGE, IDC_ITEMS_SORT_TYPE1, OnType1)
ON_NOTIFY(MLN_SELCHANGE, IDC_ITEMS_SORT_TYPE1 + 4, OnType2)
ON_NOTIFY(MLN_SELCHANGE, IDC_ITEMS_SORT_TYPE1 + 8, OnType3)
END_MESSAGE_MAP()

CItemsSortDlg::CItemsSortDlg(const CItemsSort& sort, std::vector<CString> subjectFields,
                             std::vector<CString> folderFields, CWnd* parent)
    : CDialog(IDD_ITEMS_SORT, parent),
      m_sort(sort),
      m_subjectFields(std::move(subjectFields)),
      m_folderFields(std::move(folderFields)) {
  // The template uses this window class, so it has to be registered before the dialog is created.
  RegisterMenuListClass();
  // The number -1 means no field yet and cannot match a field name or a key index.
  for (Row& row : m_rows) row.field = _variant_t(long(-1));
  // Each pair is the label shown and the token stored in the sort key.
  m_extraFields = {{ItemsSortString(IDS_ITEMS_SORT_SORTFIELD), u"{sort}"},
                   {ItemsSortString(IDS_ITEMS_SORT_HEIGHT), u"{height}"},
                   {ItemsSortString(IDS_ITEMS_SORT_RELATIVE_HEIGHT), u"{relative-height}"}};
}

// Expects a type above 0. For a group the item values are key indexes: type 258 lists the keys of
// group 2 with values 0, 1, 2 and so on. For subjects and folders the values are the field names
// themselves, headed by [name]; subjects also get the extra fields, whose values are tokens.
void CItemsSortDlg::FillFields(int r, int type) {
  Row& row = m_rows[size_t(r)];
  row.fields.ResetContent();
  if (type >= 256) {
    const int extra = type - 256;
    for (int j = 0; j < m_sort.GetKeyCount(extra); ++j)
      row.fields.AddItem(_variant_t(long(j)), m_sort.GetKeyName(extra, j).GetString());
    return;
  }
  row.fields.AddItem(_variant_t(u""), ItemsSortString(IDS_ITEMS_SORT_NAME).GetString());
  for (const CString& name : type == CItemsSort::TYPE_SUBJECT ? m_subjectFields : m_folderFields)
    row.fields.AddItem(_variant_t(name.GetString()), name.GetString());
  if (type == CItemsSort::TYPE_SUBJECT)
    for (const ExtraField& extra : m_extraFields)
      row.fields.AddItem(_variant_t(extra.token.GetString()), extra.label.GetString());
}

// The type list has its own switch because a row set to [none] must still let the operator choose
// a type while its other three controls are disabled.
void CItemsSortDlg::EnableRow(int r, bool fields, bool type) {
  for (int which = 0; which < 4; ++which)
    if (CWnd* control = GetDlgItem(ControlId(r, which))) control->EnableWindow(which == 0 ? type : fields);
}

// Copies the row's stored state to its controls. A direction of -1 leaves both radio buttons
// unchecked, and without a type there is no field to select.
void CItemsSortDlg::ShowRow(int r) {
  Row& row = m_rows[size_t(r)];
  row.types.SelectValue(_variant_t(long(row.type)));
  if (row.type > 0) row.fields.SelectValue(row.field);
  if (auto* up = (CButton*)GetDlgItem(ControlId(r, 2))) up->SetCheck(row.direction == 0 ? BST_CHECKED : 0);
  if (auto* down = (CButton*)GetDlgItem(ControlId(r, 3)))
    down->SetCheck(row.direction == 1 ? BST_CHECKED : 0);
  row.types.Invalidate();
  row.fields.Invalidate();
}

BOOL CItemsSortDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  for (int r = 0; r < Rows; ++r) {
    Row& row = m_rows[size_t(r)];
    // The list members must be attached to their windows before items are added, and every row is
    // prepared before the loop below starts to select values.
    row.types.SubclassDlgItem(ControlId(r, 0), this);
    row.fields.SubclassDlgItem(ControlId(r, 1), this);
    row.types.AddItem(_variant_t(0L), ItemsSortString(IDS_ITEMS_SORT_NONE).GetString());
    row.types.AddItem(_variant_t(1L), ItemsSortString(IDS_ITEMS_SORT_SUBJECT).GetString());
    row.types.AddItem(_variant_t(2L), ItemsSortString(IDS_ITEMS_SORT_FOLDER).GetString());
    for (int k = 0; k < m_sort.GetGroupCount(); ++k)
      row.types.AddItem(_variant_t(long(256 + k)), m_sort.GetGroupName(k).GetString());
  }
  for (int r = 0; r < Rows; ++r) {
    Row& row = m_rows[size_t(r)];
    const CObjectsSortKey& key = m_sort.keys[r];
    row.type = key.Type;
    // Rows are loaded from first to last, so the type of the row before is already known here.
    const bool typeEnabled = r == 0 || m_rows[size_t(r - 1)].type >= 1;
    if (row.type >= 256) {
      FillFields(r, row.type);
      // Starts from the group's first key, which also stands if the stored token is not found in
      // the group.
      row.field = _variant_t(0L);
      for (int j = 0; j < m_sort.GetKeyCount(row.type - 256); ++j)
        if (m_sort.GetKeyToken(row.type - 256, j) == key.Field) {
          row.field = _variant_t(long(j));
          break;
        }
    } else if (row.type == CItemsSort::TYPE_SUBJECT || row.type == CItemsSort::TYPE_FOLDER) {
      FillFields(r, row.type);
      // Starts from [name], which also stands when the stored field is empty or no longer offered.
      row.field = _variant_t(u"");
      bool found = false;
      for (const CString& name : row.type == CItemsSort::TYPE_SUBJECT ? m_subjectFields : m_folderFields)
        if (!key.Field.IsEmpty() && name.CompareNoCase(key.Field) == 0) {
          // Names match without regard to case, but the list's own spelling is kept, since that is
          // the value under which the item was added.
          row.field = _variant_t(name.GetString());
          found = true;
          break;
        }
      // Real subject fields are tried first, so one spelled like a token such as {height} wins
      // over the extra field.
      if (!found && row.type == CItemsSort::TYPE_SUBJECT)
        for (const ExtraField& extra : m_extraFields)
          if (extra.token == key.Field) {
            row.field = _variant_t(extra.token.GetString());
            break;
          }
    }
    if (row.type > 0) {
      row.direction = key.Ascending ? 0 : 1;
      EnableRow(r, true, typeEnabled);
    } else {
      EnableRow(r, false, typeEnabled);
    }
    ShowRow(r);
  }
  return TRUE;
}

// Resets the field and direction but not the type, which callers set themselves.
void CItemsSortDlg::ClearRow(int r) {
  Row& row = m_rows[size_t(r)];
  row.field = _variant_t(long(-1));
  row.direction = -1;
  row.fields.ResetContent();
}

// Handles a new type in row r. Choosing a type opens the next row's type list; choosing [none]
// also clears and disables all later rows, because a third key has no meaning without a second.
// Setting the first row to [none] therefore empties the whole sort.
void CItemsSortDlg::OnTypeChange(int r) {
  Row& row = m_rows[size_t(r)];
  row.type = ItemsSortInt(row.types.GetSelectedValue(), 0);
  if (row.type > 0) {
    FillFields(r, row.type);
    // The old field belongs to the previous type's list, so the row starts again at the first
    // entry: key 0 for a group, [name] otherwise.
    row.field = row.type >= 256 ? _variant_t(0L) : _variant_t(u"");
    // A direction already set is kept when the type changes; only a row without one starts as
    // ascending.
    if (row.direction == -1) row.direction = 0;
    EnableRow(r, true, true);
    if (r + 1 < Rows)
      if (CWnd* next = GetDlgItem(ControlId(r + 1, 0))) next->EnableWindow(TRUE);
  } else {
    row.type = 0;
    ClearRow(r);
    EnableRow(r, false, true);
    for (int later = r + 1; later < Rows; ++later) {
      ClearRow(later);
      m_rows[size_t(later)].type = 0;
      EnableRow(later, false, false);
    }
  }
  for (int i = 0; i < Rows; ++i) ShowRow(i);
}

// m_sort is written only here, so Cancel leaves it as it was given to the dialog.
void CItemsSortDlg::OnOK() {
  for (int r = 0; r < Rows; ++r) {
    Row& row = m_rows[size_t(r)];
    // A type of -1 marks a row without a loaded type; its key is left as it is.
    if (row.type == -1) continue;
    // The operator may have picked another field or direction since the row was shown.
    if (row.type > 0) {
      // Without a selection in the list, the field last stored in the row is used.
      if (row.fields.HasSelection()) row.field = row.fields.GetSelectedValue();
      if (auto* down = (CButton*)GetDlgItem(ControlId(r, 3)); down && down->GetCheck() == BST_CHECKED)
        row.direction = 1;
      else if (auto* up = (CButton*)GetDlgItem(ControlId(r, 2)); up && up->GetCheck() == BST_CHECKED)
        row.direction = 0;
    }
    CObjectsSortKey& key = m_sort.keys[r];
    key.Type = row.type;
    if (row.type > 0) {
      // A group key is stored by its token, not by its index, which is how OnInitDialog looks it
      // up again. With type 257 and index 2 the key gets the token of the third key in group 1.
      if (row.type >= 256)
        key.Field = m_sort.GetKeyToken(row.type - 256, ItemsSortInt(row.field, 0));
      else
        key.Field = ItemsSortIsName(row.field) ? CString() : ItemsSortText(row.field);
      key.Ascending = row.direction == 0;
    } else {
      // An unused key gets a fixed form, no field and ascending, so nothing of an earlier choice
      // remains in it.
      key.Field.Empty();
      key.Ascending = true;
    }
  }
  EndDialog(IDOK);
}
