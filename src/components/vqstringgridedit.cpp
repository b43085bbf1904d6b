// Keyboard and mouse editing of the table grid: typing into a selection,
// Page Up/Down stepping, hex mode, and selection by the fixed cells.
#include "components/vqstringgrid.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>

namespace {

int DigitValue(QChar c, int base) {
  const char16_t u = c.unicode();
  int d = -1;
  if (u >= u'0' && u <= u'9')
    d = u - u'0';
  else if (u >= u'a' && u <= u'f')
    d = u - u'a' + 10;
  else if (u >= u'A' && u <= u'F')
    d = u - u'A' + 10;
  return d < base ? d : -1;
}

// A cell's number for Page Up/Down: an optional sign and the leading digits
// (0 when there are none), decimal or, in hex mode, hexadecimal. A decimal
// number keeps its decimals (a target AFR of 14.7 steps to 15.7, not 15), so
// it is held in units of its last decimal place.
struct TCellNumber {
  qint64 units = 0;
  int digits = 0;    // whole-part digits read
  int decimals = 0;  // places after the point
  QChar point;
};

constexpr int kMaxDecimals = 9;

void AppendDigit(qint64& units, int d, int base) {
  if (units < (INT64_MAX - d) / base) units = units * base + d;  // stops growing instead of wrapping
}

TCellNumber LeadingNumber(const QString& text, int base) {
  TCellNumber n;
  qsizetype i = 0;
  const bool negative = i < text.size() && text[i] == QLatin1Char('-');
  if (negative || (i < text.size() && text[i] == QLatin1Char('+'))) ++i;
  for (int d; i < text.size() && (d = DigitValue(text[i], base)) >= 0; ++i, ++n.digits)
    AppendDigit(n.units, d, base);
  const QString localePoint = QLocale().decimalPoint();
  const bool point =
      i + 1 < text.size() && (text[i] == QLatin1Char('.') || QStringView(text).mid(i, 1) == localePoint);
  if (base == 10 && point && DigitValue(text[i + 1], base) >= 0) {
    n.point = text[i++];
    for (int d; i < text.size() && n.decimals < kMaxDecimals && (d = DigitValue(text[i], base)) >= 0;
         ++i, ++n.decimals)
      AppendDigit(n.units, d, base);
  }
  if (negative) n.units = -n.units;
  return n;
}

QString FormatNumber(const TCellNumber& n, int base, bool hexMode) {
  if (n.decimals == 0) {
    QString text = QString::number(n.units, base).toUpper();
    // Hex cells keep their width: "0F" steps to "10", "00" to "01".
    if (hexMode && n.units >= 0 && text.size() < n.digits)
      text = text.rightJustified(n.digits, QLatin1Char('0'));
    return text;
  }
  qint64 scale = 1;
  for (int k = 0; k < n.decimals; ++k) scale *= 10;
  const qint64 magnitude = n.units < 0 ? -n.units : n.units;
  return (n.units < 0 ? QStringLiteral("-") : QString()) + QString::number(magnitude / scale) + n.point +
         QString::number(magnitude % scale).rightJustified(n.decimals, QLatin1Char('0'));
}

bool IsKeypadOperator(int key) {
  return key == Qt::Key_Asterisk || key == Qt::Key_Plus || key == Qt::Key_Minus || key == Qt::Key_Comma ||
         key == Qt::Key_Period;
}

}  // namespace

bool TVQStringGrid::IsPlainPageKey(const QKeyEvent& event) {
  const bool page = event.key() == Qt::Key_PageUp || event.key() == Qt::Key_PageDown;
  return page && !(event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
}

void TVQStringGrid::RaiseSetEditText(int col, int row, const QString& text) {
  emit SetEditText(this, col, row, text);
}

bool TVQStringGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  // Only a non-blank cell of a grid that allows editing opens the editor.
  if (!editEnabled_ || IsBlank(index.column() + fixedCols_, index.row() + fixedRows_)) return false;
  return QTableView::edit(index, trigger, event);
}

void TVQStringGrid::keyboardSearch(const QString&) {
  // Typing never jumps to a cell by its text.
}

void TVQStringGrid::keyPressEvent(QKeyEvent* event) {
  if (!editEnabled_) {
    SetEditingOption(false);
    QTableView::keyPressEvent(event);
    return;
  }
  SetEditingOption(AnySelectedCellNotBlank());
  if (IsPlainPageKey(*event)) {
    StepSelection(event->key() == Qt::Key_PageUp ? 1 : -1);
    event->accept();
    return;
  }
  const QString text = event->text();
  if (hexMode_ && text.size() == 1 && text[0] >= QLatin1Char('a') && text[0] <= QLatin1Char('f')) {
    QKeyEvent upper(QEvent::KeyPress, event->key(), event->modifiers(), text.toUpper(), event->isAutoRepeat());
    QTableView::keyPressEvent(&upper);
    event->setAccepted(upper.isAccepted());
    return;
  }
  QTableView::keyPressEvent(event);
}

void TVQStringGrid::keyReleaseEvent(QKeyEvent* event) {
  SpreadTyped(*event);
  QTableView::keyReleaseEvent(event);
}

void TVQStringGrid::StepSelection(int delta) {
  const int base = hexMode_ ? 16 : 10;
  const TGridRect s = Selection();
  for (int r = s.Top; r <= s.Bottom; ++r) {
    for (int c = s.Left; c <= s.Right; ++c) {
      // Blank cells lie outside the table: never give them a number.
      if (IsBlank(c, r)) continue;
      TCellNumber n = LeadingNumber(Cells(c, r), base);
      qint64 step = delta;
      for (int k = 0; k < n.decimals; ++k) step *= 10;
      n.units += step;
      const QString text = FormatNumber(n, base, hexMode_);
      SetCells(c, r, text);
      RaiseSetEditText(c, r, text);
    }
  }
  SetEditingOption(false);
}

void TVQStringGrid::SpreadTyped(const QKeyEvent& event) {
  // Only text typed into the open in-cell editor spreads; a key pressed
  // without editing never copies the current cell over the selection.
  if (editEnabled_ && state() == QAbstractItemView::EditingState) {
    const int key = event.key();
    const bool keypad = event.modifiers() & Qt::KeypadModifier;
    const bool digit = key >= Qt::Key_0 && key <= Qt::Key_9;
    const bool keypadOperator = keypad && IsKeypadOperator(key);
    const bool erase = key == Qt::Key_Backspace || key == Qt::Key_Delete;
    const bool hexLetter = key >= Qt::Key_A && key <= Qt::Key_F;
    const int col = Col(), row = Row();
    // What was typed, which a foreign model may show formatted.
    const auto* editor = qobject_cast<const QLineEdit*>(indexWidget(currentIndex()));
    QString text = editor ? editor->text() : Cells(col, row);
    bool spread = digit || keypadOperator || erase;
    if (hexMode_) {
      spread = text.size() < 3 && (spread || hexLetter);
      text = text.toUpper();
    }
    if (spread) {
      const TGridRect s = Selection();
      for (int r = s.Top; r <= s.Bottom; ++r) {
        for (int c = s.Left; c <= s.Right; ++c) {
          if ((c == col && r == row) || IsBlank(c, r) || Cells(c, r) == text) continue;
          SetCells(c, r, text);
          RaiseSetEditText(c, r, text);
        }
      }
    }
  }
  SetEditingOption(false);
}

void TVQStringGrid::EditorTextEdited(const QString& text) {
  const int col = Col(), row = Row();
  SetCells(col, row, text);
  RaiseSetEditText(col, row, text);
}

void TVQStringGrid::ClickFixedCell(int col, int row) {
  CommitEditor();
  SetEditingOption(false);
  const int cols = ColCount(), rows = RowCount();
  if (col == 0 && row == 0)
    SetSelection(TGridRect{fixedCols_, fixedRows_, cols - fixedCols_, rows - fixedRows_});
  else if (row == 0)
    SetSelection(TGridRect{col, fixedRows_, col, rows - fixedRows_});
  else
    SetSelection(TGridRect{fixedCols_, row, cols - fixedCols_, row});
}

void TVQStringGrid::mousePressEvent(QMouseEvent* event) {
  SetEditingOption(false);
  QTableView::mousePressEvent(event);
}

void TVQStringGrid::mouseMoveEvent(QMouseEvent* event) {
  QTableView::mouseMoveEvent(event);
  if (event->buttons() & Qt::LeftButton) viewport()->update();
}

void TVQStringGrid::CommitEditor() {
  if (state() != QAbstractItemView::EditingState) return;
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  if (!editor || editor->parentWidget() != viewport()) return;
  commitData(editor);
  closeEditor(editor, QAbstractItemDelegate::NoHint);
}

