// The compound-layout file: an XML description of pack-layout templates placed one after the other
// on a strip of paper. Read only.
#pragma once

#include <QIODevice>
#include <QXmlStreamAttributes>
#include <vector>

#include "core/myexception.h"
#include "designs/design.h"

class DesignCompoundLayoutFile {
 public:
  struct Layout {
    CString File;
    bool CutAfter = true;
  };
  enum Orientation : int32_t { LeftRight = 0, TopDown = 1 };

  // Driven by Qt's streaming reader; processing instructions, comments and declarations are
  // passed over, every other event goes to one of the handlers.
  class Parser {
   public:
    // 0 when the input is a valid compound layout, else its failure code.
    HRESULT Parse(QIODevice& input);

    bool startElement(const QString& namespaceURI, const QString& qName,
                      const QXmlStreamAttributes& attributes);
    bool endElement(const QString& namespaceURI, const QString& qName);
    bool characters(const QString& text);
    bool skippedEntity(const QString& name);

    int m_state = 0;
    HRESULT m_result = 1;
    // Description, Key, PriceCode, SizeCode, LimitCode, DefaultItem, PaperSize, Orientation.
    CString m_strings[8];
    std::vector<Layout> m_layouts;

   private:
    bool Fail(HRESULT hr = E_FILE_INVALID) {
      m_result = hr;
      return false;
    }
    void Reset();
  };

  // False when the data is no compound layout; access failures are raised.
  bool Open(const DesignReference& reference);
  void Clear();

  const CString& GetFolder() const { return m_folder; }
  const CString& GetName() const { return m_name; }
  const std::vector<Layout>& GetLayouts() const { return m_layouts; }
  const CString& Description() const { return m_description; }
  const CString& Key() const { return m_key; }
  const CString& PriceCode() const { return m_priceCode; }
  const CString& SizeCode() const { return m_sizeCode; }
  const CString& LimitCode() const { return m_limitCode; }
  const CString& DefaultItem() const { return m_defaultItem; }
  int32_t GetPaperUnit() const { return m_paperUnit; }
  float GetPaperSize() const { return m_paperSize; }
  int32_t GetOrientation() const { return m_orientation; }

 private:
  bool OpenParsed(Parser& parser, HRESULT hr, int line);
  // False for a size that is not positive or a unit that is not known.
  bool ReadPaperSize(const CString& text);
  void ReadOrientation(const CString& text);

  CString m_folder;
  CString m_name;
  std::vector<Layout> m_layouts;
  CString m_description, m_key, m_priceCode, m_sizeCode, m_limitCode, m_defaultItem;
  int32_t m_paperUnit = 0;
  float m_paperSize = 0;
  int32_t m_orientation = LeftRight;
};
