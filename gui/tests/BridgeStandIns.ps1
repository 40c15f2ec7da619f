# Minimal forms of the start-up and bridge helpers, defined only where the
# window script does not define them yet; the script's own win when present.
function Test-HelperMissing([string]$Name) { -not (Get-Command -Name $Name -CommandType Function -ErrorAction SilentlyContinue) }

if (Test-HelperMissing 'ConvertTo-Array') {
    function ConvertTo-Array($Value) { if ($null -eq $Value) { return , @() }; if ($Value -is [System.Array]) { return , $Value }; return , @($Value) }
}
if (Test-HelperMissing 'Get-PropertyValue') {
    function Get-PropertyValue($Object, [string]$Name, $Default) {
        if ($null -eq $Object) { return $Default }
        $p = $Object.PSObject.Properties[$Name]
        if ($null -eq $p -or $null -eq $p.Value) { return $Default }
        return $p.Value
    }
}
if (Test-HelperMissing 'Format-OptionalByteCount') {
    function Format-OptionalByteCount($Bytes) {
        if ($null -eq $Bytes -or [string]::IsNullOrWhiteSpace([string]$Bytes)) { return '' }
        $b = [double]$Bytes
        if ($b -ge 1GB) { return ('{0:N2} GB' -f ($b / 1GB)) }
        if ($b -ge 1MB) { return ('{0:N2} MB' -f ($b / 1MB)) }
        if ($b -ge 1KB) { return ('{0:N1} KB' -f ($b / 1KB)) }
        return ('{0} B' -f $b)
    }
}
if (Test-HelperMissing 'Test-VelquarraRoot') {
    function Test-VelquarraRoot([string]$Path) {
        if ([string]::IsNullOrWhiteSpace($Path)) { return $false }
        return (Test-Path -LiteralPath ([System.IO.Path]::Combine($Path, 'Quendrix', 'Binaries', 'Win64', 'Quendrix-Win64-Shipping.exe')) -PathType Leaf)
    }
}
if (Test-HelperMissing 'Get-SupportReportDirectory') {
    function Get-SupportReportDirectory {
        $base = if ([string]::IsNullOrWhiteSpace($env:LOCALAPPDATA)) { [System.IO.Path]::GetTempPath() } else { $env:LOCALAPPDATA }
        Join-Path (Join-Path $base 'vqmodmanager') 'support'
    }
}
if (Test-HelperMissing 'Assert-GameRootEntered') {
    function Assert-GameRootEntered { if ([string]::IsNullOrWhiteSpace($script:GameRoot)) { throw 'Enter or select a Velquarra install folder first.' } }
}
if (Test-HelperMissing 'Sync-Inputs') {
    function Sync-Inputs { }
}
if (Test-HelperMissing 'Invoke-ManagerJson') {
    function Invoke-ManagerJson([object[]]$Arguments) {
        $info = New-Object System.Diagnostics.ProcessStartInfo
        $info.FileName = $script:ManagerExe
        foreach ($a in $Arguments) { $info.ArgumentList.Add([string]$a) }
        $info.UseShellExecute = $false
        $info.RedirectStandardOutput = $true
        $info.RedirectStandardError = $true
        $p = [System.Diagnostics.Process]::Start($info)
        $out = $p.StandardOutput.ReadToEndAsync()
        $err = $p.StandardError.ReadToEnd()
        $p.WaitForExit()
        if ($p.ExitCode -ne 0) { throw $err.Trim() }
        if ([string]::IsNullOrWhiteSpace($out.Result)) { return $null }
        return ($out.Result | ConvertFrom-Json)
    }
}
