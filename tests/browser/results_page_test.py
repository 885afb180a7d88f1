#!/usr/bin/python3
"""The results page in a real browser: Debian's chromium, headless, driven by
chromedriver through Selenium, against the real vantrel-service on 127.0.0.1
with a catalogue of package folders made from the real INF files.

It checks that the devices to act on come first, that each offered driver
says who signed it (the netkvm package is signed here under a test CA), follows
every Download link and compares the file's SHA-256 with the page's, runs
axe-core for WCAG 2 AA, and saves a screenshot. Then an administrator logs in
to the reports' start page, which lists the device no package fits, and opens
a page of the packages report; axe-core checks both too.

    results_page_test.py SERVICE SOURCE_DIR WORK_DIR MAKE_TEST_CATALOGUE [SCREENSHOT]
"""
import base64
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

SKIP = 77


def fail(message):
    print(f"FAIL: {message}")
    sys.exit(1)


try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
except ImportError:
    print("no python3-selenium: skipped")
    sys.exit(SKIP)

service_bin, source_dir, work_dir, make_test_catalogue = sys.argv[1:5]
screenshot = sys.argv[5] if len(sys.argv) > 5 else os.path.join(work_dir, "results-page.png")
for tool in ("/usr/bin/chromium", "/usr/bin/chromedriver"):
    if not os.path.exists(tool):
        print(f"no {tool}: skipped")
        sys.exit(SKIP)

os.makedirs(work_dir, exist_ok=True)
# axe-core from the npm registry, once per build folder, at a pinned version.
axe_dir = os.path.join(work_dir, "axe")
axe_js = os.path.join(axe_dir, "node_modules", "axe-core", "axe.min.js")
if not os.path.exists(axe_js):
    if shutil.which("npm") is None:
        fail("axe-core is needed and npm is not here")
    subprocess.run(["npm", "install", "--prefix", axe_dir, "--no-audit", "--no-fund", "--silent", "axe-core@4.10.3"],
                   check=True, timeout=300)



def check_accessibility(driver, page):
    """Fails on any WCAG 2 A or AA violation axe-core finds on the page open."""
    with open(axe_js, encoding="utf-8") as axe:
        driver.execute_script(axe.read())
    driver.set_script_timeout(60)
    result = driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "axe.run(document, {runOnly: {type: 'tag', values: ['wcag2a', 'wcag2aa']}})"
        ".then(r => done(r.violations.map(v => ({id: v.id, help: v.help, nodes: v.nodes.length}))))"
        ".catch(e => done([{id: 'axe-error', help: String(e), nodes: 0}]));")
    if result:
        fail(f"axe-core finds WCAG 2 AA violations on {page}: " + json.dumps(result))
    print(f"ok: no WCAG 2 AA violations on {page} (axe-core)")


scratch = tempfile.mkdtemp()
service = None
driver = None
try:
    # Two package folders as vendors ship them: the INF with its files.
    inf = os.path.join(source_dir, "tests", "data", "inf")
    catalogue = os.path.join(scratch, "catalogue")
    for folder, name, payload in (
            ("netkvm", "virtio-win_kvm-guest-drivers-windows__NetKVM_netkvm@8bcdda0.inf", "netkvm.sys"),
            ("winusb", "android_platform_development__host_windows_usb_android_winusb@4bc66d0.inf", "adb.cat")):
        os.makedirs(os.path.join(catalogue, folder, "amd64"))
        shutil.copy(os.path.join(inf, name), os.path.join(catalogue, folder, name))
        with open(os.path.join(catalogue, folder, "amd64", payload), "wb") as out:
            out.write(os.urandom(40_000))
    # The vendor's catalogue for netkvm, signed under the test CA the service is told to trust.
    roots = os.path.join(scratch, "roots.pem")
    netkvm = os.path.join(catalogue, "netkvm")
    subprocess.run([make_test_catalogue, roots, os.path.join(netkvm, "netkvm.cat"), "Red Hat, Inc.",
                    os.path.join(netkvm, "virtio-win_kvm-guest-drivers-windows__NetKVM_netkvm@8bcdda0.inf"),
                    os.path.join(netkvm, "amd64", "netkvm.sys")], check=True, timeout=120)

    admins = os.path.join(scratch, "admins")
    with open(admins, "w") as out:
        out.write(subprocess.run([service_bin, "hash-password", "operator"], input="correct horse\n", text=True,
                                 capture_output=True, check=True, timeout=60).stdout)
    service = subprocess.Popen([service_bin, "--port", "0", "--db", os.path.join(scratch, "service.db"),
                                "--catalogue", catalogue, "--trusted-roots", roots, "--admin-users", admins],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = service.stdout.readline()
    match = re.search(r"http://127\.0\.0\.1:(\d+)", line)
    if not match:
        fail(f"the service did not start: {line!r}")
    site = f"http://127.0.0.1:{match.group(1)}"

    # Upload order: up to date, not in the catalogue, update; then the phone's
    # ADB interface, which has no driver. Each with the ID lists a client sends.
    devices = [
        ("Virtio 1.0 network", "Red Hat", "1AF4", "1041", "2.0.0.0", "1-1-2030", "NET", "Network adapters", "PCI"),
        ("Mystery USB gadget", "Nobody", "0ABC", "1DEF", "1.0", "1-1-2019", "USB", "", "USB"),
        ("Virtio network", "Red Hat", "1AF4", "1000", "0.9.0.0", "7-19-2010", "NET", "Network adapters", "PCI"),
    ]
    lists = [
        (["PCI\\VEN_1AF4&DEV_1041&SUBSYS_11001AF4&REV_01", "PCI\\VEN_1AF4&DEV_1041&SUBSYS_11001AF4"],
         ["PCI\\VEN_1AF4&DEV_1041&REV_01", "PCI\\VEN_1AF4&DEV_1041"]),
        (["USB\\VID_0ABC&PID_1DEF&REV_0100", "USB\\VID_0ABC&PID_1DEF"], ["USB\\Class_03"]),
        (["PCI\\VEN_1AF4&DEV_1000&SUBSYS_00011AF4&REV_00", "PCI\\VEN_1AF4&DEV_1000&SUBSYS_00011AF4"],
         ["PCI\\VEN_1AF4&DEV_1000&REV_00", "PCI\\VEN_1AF4&DEV_1000"]),
    ]
    fields = []
    for n, d in enumerate(devices):
        for key, value in zip(("DPRD", "DC", "DV", "DP", "DVR", "DD", "DCLS", "DF", "DT"), d):
            fields.append((f"{key}{n}", value))
    fields += [("DriverCount", str(len(devices) - 1)), ("OS", "10.0.19045"), ("guid", "")]
    for n, (hardware, compatible) in enumerate(lists):
        fields += [(f"DHID{n}", "\n".join(hardware)), (f"DCID{n}", "\n".join(compatible))]
    fields += [("NPRD0", "Android phone"), ("NC0", "Google"), ("NV0", "18D1"), ("NP0", "4EE2"), ("NT0", "USB"),
               ("NHID0", "USB\\VID_18D1&PID_4EE2&REV_0226&MI_01\nUSB\\VID_18D1&PID_4EE2&MI_01"),
               ("NCID0", "USB\\Class_FF&SubClass_42&Prot_01"), ("NoDriverCount", "0")]
    body = urllib.parse.urlencode(fields).encode()
    with urllib.request.urlopen(urllib.request.Request(f"{site}/VantrelCatch.asp", body), timeout=10) as answer:
        guid = answer.read().decode()

    downloads = os.path.join(scratch, "downloads")
    os.makedirs(downloads)
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--window-size=1200,1000", f"--user-data-dir={os.path.join(scratch, 'profile')}"):
        options.add_argument(flag)
    options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                              "download.prompt_for_download": False})
    driver = webdriver.Chrome(service=Service(executable_path="/usr/bin/chromedriver"),
                              options=options)
    driver.set_page_load_timeout(30)
    driver.get(f"{site}/UserCatch.asp?guid={urllib.parse.quote(guid)}")

    summary = driver.find_element(By.CSS_SELECTOR, "p.summary").text
    if not summary.startswith("1 driver can be updated and 1 device has none: download the packages below."):
        fail(f"the page does not start with what to do: {summary!r}")
    order = [row.get_attribute("class") for row in driver.find_elements(By.CSS_SELECTOR, "tbody tr")]
    if order != ["update-available", "driver-available", "up-to-date", "not-in-catalogue"]:
        fail(f"the devices to act on are not listed first: {order}")
    print("ok: the page starts with what to do and lists the devices to act on first")

    rows = driver.find_elements(By.CSS_SELECTOR, "tbody tr")
    signed = "Signed by Vantrel Test Hardware Publisher for Red Hat, Inc. on 8 July 2021"
    if signed not in rows[0].text:
        fail(f"the update does not say who signed it: {rows[0].text!r}")
    if "Not signed: 64-bit Windows will refuse it" not in rows[1].text:
        fail(f"the unsigned driver does not say so: {rows[1].text!r}")
    print("ok: each offered driver says who signed it, or that nobody did")

    # Every Download link gives the file whose SHA-256 the page shows.
    rows = driver.find_elements(By.CSS_SELECTOR, "tbody tr")
    links = []
    for row in rows:
        for link in row.find_elements(By.PARTIAL_LINK_TEXT, "Download"):
            links.append((link, row.find_element(By.CSS_SELECTOR, "td:last-child code").text))
    if len(links) != 2:
        fail(f"expected a download for the update and for the missing driver, found {len(links)}")
    for link, shown in links:
        before = set(os.listdir(downloads))
        link.click()
        for _ in range(100):  # at most 10 s
            # Chromium writes to a hidden or .crdownload file, then renames it.
            done = [f for f in set(os.listdir(downloads)) - before
                    if not f.startswith(".") and not f.endswith(".crdownload")]
            if done:
                break
            time.sleep(0.1)
        else:
            fail(f"the download of {link.get_attribute('href')} did not arrive")
        with open(os.path.join(downloads, done[0]), "rb") as got:
            digest = hashlib.sha256(got.read()).hexdigest()
        if digest != shown:
            fail(f"{done[0]}: SHA-256 {digest}, the page says {shown}")
    print("ok: each download's SHA-256 is the one on the page")

    check_accessibility(driver, "the results page")
    driver.execute_script("window.scrollTo(0, 0)")
    driver.save_screenshot(screenshot)
    print(f"ok: screenshot in {screenshot}")

    # The administrator's start page, logged in as a browser does after its prompt.
    driver.execute_cdp_cmd("Network.enable", {})
    login = base64.b64encode(b"operator:correct horse").decode()
    driver.execute_cdp_cmd("Network.setExtraHTTPHeaders", {"headers": {"Authorization": f"Basic {login}"}})
    driver.get(f"{site}/admin/")
    if driver.title != "Vantrel administration":
        fail(f"the administrator's start page did not open: {driver.title!r}")
    gaps = driver.find_element(By.CSS_SELECTOR, "table").text
    if "Mystery USB gadget" not in gaps:
        fail(f"the start page does not list the device no package fits: {gaps!r}")
    if driver.find_elements(By.TAG_NAME, "script"):
        fail("the administrator's page has a script")
    print("ok: the administrator's start page lists the device no package fits")
    check_accessibility(driver, "the administrator's start page")
    driver.save_screenshot(os.path.join(work_dir, "admin-page.png"))

    # A report's page, with its filter, its pager and its links to CSV and JSON.
    driver.get(f"{site}/admin/packages?per_page=1")
    rows = driver.find_elements(By.CSS_SELECTOR, "tbody tr")
    if len(rows) != 1 or not driver.find_elements(By.CSS_SELECTOR, "a[rel=next]"):
        fail(f"the packages report does not page one row at a time: {len(rows)} rows")
    check_accessibility(driver, "the packages report")
finally:
    if driver is not None:
        driver.quit()
    if service is not None:
        service.terminate()
        service.wait(timeout=10)
    shutil.rmtree(scratch, ignore_errors=True)
