# Stand-ins for the Windows Forms controls the window's logic touches, each
# with only the members that logic uses: grid rows with cells by column name,
# labels with Text, buttons with Enabled, a log box that appends text. Load it
# after the window script's definitions; Use-StandInWindow puts them in place.

class StandInGridRows : System.Collections.Generic.List[object] {
    [string[]]$ColumnNames

    StandInGridRows([string[]]$columnNames) { $this.ColumnNames = $columnNames }

    # Like the grid's Rows.Add(): a new row with one empty cell per column.
    [int] Add() {
        $cells = @{}
        foreach ($name in $this.ColumnNames) { $cells[$name] = [pscustomobject]@{ Value = $null } }
        ([System.Collections.Generic.List[object]]$this).Add([pscustomobject]@{ Cells = $cells })
        return $this.Count - 1
    }
}

class StandInGridColumns {
    [string[]]$Names
    StandInGridColumns([string[]]$names) { $this.Names = $names }
    [bool] Contains([string]$name) { return $this.Names -contains $name }
}

class StandInLogBox {
    [string]$Text = ''
    [void] AppendText([string]$value) { $this.Text += $value }
}

$script:GridColumnNames = @('Select', 'Kind', 'Source', 'Id', 'Name', 'Status', 'Installed', 'Enabled',
    'InstalledVersion', 'CatalogVersion', 'Size', 'Folder', 'Dependencies')

# Puts a stand-in for every control of the window into the script state; the
# window itself stays null, as under a test there is none to paint.
function Use-StandInWindow {
    $script:Form = $null
    $script:Grid = [pscustomobject]@{
        Rows = [StandInGridRows]::new($script:GridColumnNames)
        Columns = [StandInGridColumns]::new($script:GridColumnNames)
    }
    $script:StatusLabel = [pscustomobject]@{ Text = '' }
    $script:RuntimeStatusLabel = [pscustomobject]@{ Text = '' }
    $script:FrameworkStatusLabel = [pscustomobject]@{ Text = '' }
    $script:InstallRuntimeButton = [pscustomobject]@{ Enabled = $true }
    $script:UninstallRuntimeButton = [pscustomobject]@{ Enabled = $true }
    $script:RepairRuntimeButton = [pscustomobject]@{ Enabled = $true }
    $script:LogTextBox = [StandInLogBox]::new()
    $script:LogLines = New-Object System.Collections.Generic.List[string]
}

# The grid's rows as lists of cell texts, for comparing whole rows.
function Get-StandInRowTexts([string[]]$Columns) {
    foreach ($row in $script:Grid.Rows) {
        , @($Columns | ForEach-Object { [string]$row.Cells[$_].Value })
    }
}

function Set-StandInTicks([int[]]$Indexes) {
    for ($i = 0; $i -lt $script:Grid.Rows.Count; $i++) {
        $script:Grid.Rows[$i].Cells['Select'].Value = ($Indexes -contains $i)
    }
}

function Get-ButtonStates {
    @($script:InstallRuntimeButton.Enabled, $script:UninstallRuntimeButton.Enabled, $script:RepairRuntimeButton.Enabled)
}
