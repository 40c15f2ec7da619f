# Stand-ins for the Windows Forms types the window script builds, for tests
# under pwsh where Windows Forms does not exist: the same type names with the
# members the script uses, so that the script's own window set-up, grid and
# dialogs run unchanged. Nothing is drawn. A modal dialog answers through
# [System.Windows.Forms.Form]::DialogHandler (a script block that gets the
# dialog and returns its DialogResult); without one, ShowDialog gives Cancel.

if (-not ('System.Windows.Forms.Form' -as [type])) {
    Add-Type -TypeDefinition @'
using System;
using System.Collections;
using System.Collections.Generic;
using System.Drawing;

namespace System.Windows.Forms
{
    [Flags] public enum AnchorStyles { None = 0, Top = 1, Bottom = 2, Left = 4, Right = 8 }
    public enum FormStartPosition { Manual, CenterScreen, WindowsDefaultLocation, WindowsDefaultBounds, CenterParent }
    public enum FormWindowState { Normal, Minimized, Maximized }
    public enum FormBorderStyle { None, FixedSingle, Fixed3D, FixedDialog, Sizable, FixedToolWindow, SizableToolWindow }
    public enum ScrollBars { None, Horizontal, Vertical, Both }
    public enum ComboBoxStyle { Simple, DropDown, DropDownList }
    public enum DialogResult { None, OK, Cancel, Abort, Retry, Ignore, Yes, No }
    public enum MessageBoxButtons { OK, OKCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel }
    public enum MessageBoxIcon { None = 0, Error = 16, Question = 32, Warning = 48, Information = 64 }
    public enum DataGridViewSelectionMode { CellSelect, FullRowSelect, FullColumnSelect, RowHeaderSelect, ColumnHeaderSelect }
    public enum DataGridViewAutoSizeColumnsMode { None = 1, ColumnHeader = 2, AllCellsExceptHeader = 4, AllCells = 6, DisplayedCellsExceptHeader = 8, DisplayedCells = 10, Fill = 16 }
    [Flags] public enum DataGridViewDataErrorContexts { Formatting = 1, Display = 2, PreferredSize = 4, RowDeletion = 8, Parsing = 256, Commit = 512, InitialValueRestoration = 1024, LeaveControl = 2048, CurrentCellChange = 4096, Scroll = 8192, ClipboardContent = 16384 }

    public class Cursor { public static Cursor Current { get; set; } }
    public static class Cursors
    {
        public static readonly Cursor Default = new Cursor();
        public static readonly Cursor WaitCursor = new Cursor();
    }

    public static class Application
    {
        public static int DoEventsCalls;
        // Input that waits for the window's next turn (a click made while a
        // command blocked the window): DoEvents delivers it.
        public static readonly List<Action> PendingEvents = new List<Action>();
        public static void DoEvents()
        {
            DoEventsCalls++;
            Action[] due = PendingEvents.ToArray();
            PendingEvents.Clear();
            foreach (Action pending in due) pending();
        }
        public static void EnableVisualStyles() { }
    }

    public class ControlCollection : List<Control>
    {
        public new void Add(Control control) { base.Add(control); }
    }

    public class Control : IDisposable
    {
        private readonly ControlCollection controls = new ControlCollection();
        public string Text { get; set; }
        public Point Location { get; set; }
        public Size Size { get; set; }
        public int Width { get { return Size.Width; } set { Size = new Size(value, Size.Height); } }
        public int Height { get { return Size.Height; } set { Size = new Size(Size.Width, value); } }
        public int Left { get { return Location.X; } }
        public int Top { get { return Location.Y; } }
        public AnchorStyles Anchor { get; set; }
        public bool Enabled { get; set; }
        public bool Visible { get; set; }
        public bool IsDisposed { get; private set; }
        public ControlCollection Controls { get { return controls; } }
        public Control() { Text = ""; Enabled = true; Visible = true; Anchor = AnchorStyles.Top | AnchorStyles.Left; }
        public void Dispose() { IsDisposed = true; }
        public void SuspendLayout() { }
        public void ResumeLayout() { }
        public void ResumeLayout(bool performLayout) { }
    }

    public class Label : Control { }
    public class GroupBox : Control { }

    public class TextBox : Control
    {
        public bool Multiline { get; set; }
        public bool ReadOnly { get; set; }
        public bool WordWrap { get; set; }
        public ScrollBars ScrollBars { get; set; }
        public void AppendText(string text) { Text = (Text ?? "") + text; }
    }

    public class Button : Control
    {
        public DialogResult DialogResult { get; set; }
        public event EventHandler Click;
        public void PerformClick() { if (Click != null) Click(this, EventArgs.Empty); }
    }

    public class ComboBox : Control
    {
        private readonly List<object> items = new List<object>();
        public ComboBoxStyle DropDownStyle { get; set; }
        public List<object> Items { get { return items; } }
        private int selectedIndex = -1;
        public int SelectedIndex
        {
            get { return selectedIndex; }
            set
            {
                if (value < -1 || value >= items.Count) throw new ArgumentOutOfRangeException("value");
                selectedIndex = value;
            }
        }
    }

    public class Form : Control
    {
        public static Func<Form, object, DialogResult> DialogHandler;
        public FormStartPosition StartPosition { get; set; }
        public FormBorderStyle FormBorderStyle { get; set; }
        public FormWindowState WindowState { get; set; }
        public Size MinimumSize { get; set; }
        public bool ShowInTaskbar { get; set; }
        public bool UseWaitCursor { get; set; }
        public bool TopMost { get; set; }
        public bool MinimizeBox { get; set; }
        public bool MaximizeBox { get; set; }
        public Button AcceptButton { get; set; }
        public Button CancelButton { get; set; }
        public object Owner { get; private set; }
        public event EventHandler Shown;
        public Form() { MinimizeBox = true; MaximizeBox = true; FormBorderStyle = FormBorderStyle.Sizable; }
        public void BringToFront() { }
        public void Activate() { }
        public IAsyncResult BeginInvoke(Delegate method) { return null; }
        public void RaiseShown() { if (Shown != null) Shown(this, EventArgs.Empty); }
        public DialogResult ShowDialog() { return ShowDialog(null); }
        public DialogResult ShowDialog(object owner)
        {
            Owner = owner;
            return DialogHandler == null ? DialogResult.Cancel : DialogHandler(this, owner);
        }
    }

    public class DataGridViewCell
    {
        public object Value { get; set; }
        public object Tag { get; set; }
    }
    public class DataGridViewTextBoxCell : DataGridViewCell { }
    public class DataGridViewCheckBoxCell : DataGridViewCell { }

    // Like the real collection, a cell is found by its column's name only
    // once the row belongs to a grid: the names are the grid's columns.
    public class DataGridViewCellCollection : IEnumerable
    {
        private readonly List<DataGridViewCell> cells = new List<DataGridViewCell>();
        private readonly DataGridViewRow owner;
        internal DataGridViewCellCollection(DataGridViewRow owner) { this.owner = owner; }
        internal void AddCell(DataGridViewCell cell) { cells.Add(cell); }
        internal void ClearCells() { cells.Clear(); }
        public int Count { get { return cells.Count; } }
        public DataGridViewCell this[int index] { get { return cells[index]; } }
        public DataGridViewCell this[string columnName]
        {
            get
            {
                DataGridViewColumn column = owner.DataGridView == null ? null : owner.DataGridView.Columns[columnName];
                if (column == null) throw new ArgumentException("Column named " + columnName + " cannot be found.");
                return cells[column.Index];
            }
        }
        public IEnumerator GetEnumerator() { return cells.GetEnumerator(); }
    }

    public class DataGridViewRow
    {
        private readonly DataGridViewCellCollection cells;
        public DataGridViewRow() { cells = new DataGridViewCellCollection(this); Index = -1; }
        public DataGridViewCellCollection Cells { get { return cells; } }
        public DataGridView DataGridView { get; internal set; }
        public int Index { get; internal set; }
        public void CreateCells(DataGridView dataGridView) { CreateCells(dataGridView, new object[0]); }
        public void CreateCells(DataGridView dataGridView, params object[] values)
        {
            if (dataGridView == null) throw new ArgumentNullException("dataGridView");
            if (DataGridView != null) throw new InvalidOperationException("The row already belongs to a DataGridView control.");
            cells.ClearCells();
            CompleteCells(dataGridView);
            for (int i = 0; values != null && i < values.Length && i < cells.Count; i++) cells[i].Value = values[i];
        }
        // One cell for each column the row has none for yet.
        internal void CompleteCells(DataGridView dataGridView)
        {
            for (int i = cells.Count; i < dataGridView.Columns.Count; i++)
            {
                DataGridViewColumn column = dataGridView.Columns[i];
                cells.AddCell(column is DataGridViewCheckBoxColumn ? (DataGridViewCell)new DataGridViewCheckBoxCell() : new DataGridViewTextBoxCell());
            }
        }
    }

    public class DataGridViewColumn
    {
        public string Name { get; set; }
        public string HeaderText { get; set; }
        public int Width { get; set; }
        public bool ReadOnly { get; set; }
        public bool Visible { get; set; }
        public int Index { get; internal set; }
        public DataGridViewColumn() { Visible = true; Index = -1; }
    }
    public class DataGridViewTextBoxColumn : DataGridViewColumn { }
    public class DataGridViewCheckBoxColumn : DataGridViewColumn { }

    public class DataGridViewColumnCollection : IEnumerable
    {
        private readonly List<DataGridViewColumn> columns = new List<DataGridViewColumn>();
        public int Add(DataGridViewColumn column) { column.Index = columns.Count; columns.Add(column); return column.Index; }
        public bool Contains(string name) { return columns.Exists(c => string.Equals(c.Name, name, StringComparison.OrdinalIgnoreCase)); }
        public int Count { get { return columns.Count; } }
        public DataGridViewColumn this[int index] { get { return columns[index]; } }
        public DataGridViewColumn this[string name]
        {
            get { return columns.Find(c => string.Equals(c.Name, name, StringComparison.OrdinalIgnoreCase)); }
        }
        public IEnumerator GetEnumerator() { return columns.GetEnumerator(); }
    }

    public class DataGridViewRowsAddedEventArgs : EventArgs
    {
        public DataGridViewRowsAddedEventArgs(int rowIndex, int rowCount) { RowIndex = rowIndex; RowCount = rowCount; }
        public int RowIndex { get; private set; }
        public int RowCount { get; private set; }
    }
    public delegate void DataGridViewRowsAddedEventHandler(object sender, DataGridViewRowsAddedEventArgs e);

    // Each Add or AddRange raises the grid's RowsAdded once, as the real
    // grid does; a row given to it must not belong to a grid yet and gets
    // cells for the columns it lacks.
    public class DataGridViewRowCollection : IEnumerable
    {
        private readonly List<DataGridViewRow> rows = new List<DataGridViewRow>();
        private readonly DataGridView grid;
        internal DataGridViewRowCollection(DataGridView grid) { this.grid = grid; }
        public int Add()
        {
            DataGridViewRow row = new DataGridViewRow();
            row.CreateCells(grid);
            return Add(row);
        }
        public int Add(DataGridViewRow row)
        {
            AddRange(row);
            return rows.Count - 1;
        }
        public void AddRange(params DataGridViewRow[] dataGridViewRows)
        {
            if (dataGridViewRows == null) throw new ArgumentNullException("dataGridViewRows");
            foreach (DataGridViewRow row in dataGridViewRows)
            {
                if (row == null) throw new ArgumentNullException("dataGridViewRows");
                if (row.DataGridView != null) throw new InvalidOperationException("Row provided already belongs to a DataGridView control.");
                if (row.Cells.Count > grid.Columns.Count) throw new ArgumentException("Row provided has more cells than there are columns.");
            }
            int first = rows.Count;
            foreach (DataGridViewRow row in dataGridViewRows)
            {
                row.CompleteCells(grid);
                row.DataGridView = grid;
                row.Index = rows.Count;
                rows.Add(row);
            }
            grid.OnRowsAdded(new DataGridViewRowsAddedEventArgs(first, dataGridViewRows.Length));
        }
        public void Clear()
        {
            foreach (DataGridViewRow row in rows) { row.DataGridView = null; row.Index = -1; }
            rows.Clear();
        }
        public int Count { get { return rows.Count; } }
        public DataGridViewRow this[int index] { get { return rows[index]; } }
        public IEnumerator GetEnumerator() { return rows.GetEnumerator(); }
    }

    public class DataGridView : Control
    {
        private readonly DataGridViewColumnCollection columns = new DataGridViewColumnCollection();
        private readonly DataGridViewRowCollection rows;
        public DataGridView() { rows = new DataGridViewRowCollection(this); }
        public DataGridViewColumnCollection Columns { get { return columns; } }
        public DataGridViewRowCollection Rows { get { return rows; } }
        public bool AllowUserToAddRows { get; set; }
        public bool AllowUserToDeleteRows { get; set; }
        public bool MultiSelect { get; set; }
        public bool RowHeadersVisible { get; set; }
        public DataGridViewSelectionMode SelectionMode { get; set; }
        public DataGridViewAutoSizeColumnsMode AutoSizeColumnsMode { get; set; }
        public bool IsCurrentCellDirty { get { return false; } }
        public bool CommitEdit(DataGridViewDataErrorContexts context) { return true; }
        public event EventHandler CurrentCellDirtyStateChanged;
        public event DataGridViewRowsAddedEventHandler RowsAdded;
        internal void OnRowsAdded(DataGridViewRowsAddedEventArgs e) { if (RowsAdded != null) RowsAdded(this, e); }
        internal void RaiseDirty() { if (CurrentCellDirtyStateChanged != null) CurrentCellDirtyStateChanged(this, EventArgs.Empty); }
    }
}
'@
}
