# The script's bytes and syntax: what the embedding and Windows PowerShell 5.1
# need of the text itself.
. (Join-Path $PSScriptRoot 'TestHelpers.ps1')

Test 'the script is ASCII with CR LF line ends and no byte-order mark' {
    $bytes = [System.IO.File]::ReadAllBytes($script:WindowScriptPath)
    Assert-True ($bytes.Length -gt 0) 'script is empty'
    Assert-True (-not ($bytes[0] -eq 0xEF -and $bytes[1] -eq 0xBB)) 'script starts with a byte-order mark'
    for ($i = 0; $i -lt $bytes.Length; $i++) {
        $b = $bytes[$i]
        if ($b -gt 0x7E -or ($b -lt 0x20 -and $b -ne 0x09 -and $b -ne 0x0D -and $b -ne 0x0A)) {
            throw "byte 0x{0:X2} at offset {1} is not plain ASCII" -f $b, $i
        }
        if ($b -eq 0x0A -and ($i -eq 0 -or $bytes[$i - 1] -ne 0x0D)) { throw "bare LF at offset $i" }
        if ($b -eq 0x0D -and ($i + 1 -ge $bytes.Length -or $bytes[$i + 1] -ne 0x0A)) { throw "bare CR at offset $i" }
    }
}

Test 'the script parses without errors' {
    $parsed = Get-WindowScriptAst
    Assert-Equal 0 $parsed.Errors.Count ("parse errors: " + (($parsed.Errors | ForEach-Object { "$($_.Extent.StartLineNumber): $($_.Message)" }) -join '; '))
}

Complete-Tests
