// The Indexed Job of orvanta-render-job.yaml against the Kubernetes API schema
// (kubernetes-models), and its pods' command run as each pod would run it,
// with a stand-in renderer that prints its arguments. No cluster is needed;
// none runs here.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { parseAllDocuments } from "yaml";
import { Job } from "kubernetes-models/batch/v1";
import { PersistentVolumeClaim } from "kubernetes-models/v1";

const manifest = new URL("../orvanta-render-job.yaml", import.meta.url);
const documents = parseAllDocuments(readFileSync(manifest, "utf8")).map((document) => {
  assert.deepEqual(document.errors, [], "the manifest is not valid YAML");
  return document.toJS();
});
const job = documents.find((document) => document.kind === "Job");
const claim = documents.find((document) => document.kind === "PersistentVolumeClaim");
const pod = job.spec.template.spec;
const container = pod.containers[0];
const envOf = (name) => container.env.find((variable) => variable.name === name)?.value;

test("every document passes the Kubernetes API schema", () => {
  assert.equal(documents.length, 2);
  // validate() throws on a field of the wrong type, a missing one or one the API does not know.
  new Job(job).validate();
  new PersistentVolumeClaim(claim).validate();
});

test("one pod per share, the share from the completion index", () => {
  assert.equal(job.spec.completionMode, "Indexed");
  assert.equal(String(job.spec.completions), envOf("SHARDS"), "completions and SHARDS must agree");
  assert.ok(job.spec.parallelism <= job.spec.completions);
  assert.ok(["OnFailure", "Never"].includes(pod.restartPolicy));
});

test("the image is orvanta-render tagged with this version", () => {
  const version = process.env.ORVANTA_VERSION;
  assert.ok(version, "ORVANTA_VERSION is not set (CTest sets it from the project's version)");
  assert.equal(container.image, `orvanta-render:${version}`);
});

test("pods run as no root user, without privileges", () => {
  assert.equal(pod.securityContext.runAsNonRoot, true);
  assert.ok(pod.securityContext.runAsUser > 0);
  assert.equal(container.securityContext.allowPrivilegeEscalation, false);
  assert.deepEqual(container.securityContext.capabilities.drop, ["ALL"]);
});

test("inputs and outputs are on the claimed volume, shared between nodes", () => {
  const data = pod.volumes.find((volume) => volume.persistentVolumeClaim);
  assert.equal(data.persistentVolumeClaim.claimName, claim.metadata.name);
  assert.ok(claim.spec.accessModes.includes("ReadWriteMany"));
  const mount = container.volumeMounts.find((volumeMount) => volumeMount.name === data.name);
  for (const path of ["/data/recordings", "/data/rendered", "/data/reports"])
    assert.ok(path.startsWith(mount.mountPath + "/") && container.args[0].includes(path), path);
});

test("each pod's command asks the renderer for its own share and report", () => {
  const bin = mkdtempSync(join(tmpdir(), "orvanta-job-"));
  try {
    // Stand-ins: a renderer that prints its arguments, mkdir that makes nothing.
    for (const [name, body] of [["orvanta-render", 'printf "%s\\n" "$@"'], ["mkdir", "exit 0"]]) {
      writeFileSync(join(bin, name), `#!/bin/sh\n${body}\n`);
      chmodSync(join(bin, name), 0o755);
    }

    const count = Number(envOf("SHARDS"));
    for (let index = 0; index < count; index++) {
      const env = { PATH: `${bin}:/usr/bin:/bin`, JOB_COMPLETION_INDEX: String(index) };
      for (const variable of container.env) env[variable.name] = variable.value;
      const args = execFileSync(container.command[0], [...container.command.slice(1), ...container.args], { env, encoding: "utf8" })
        .trim()
        .split("\n");
      const share = `${index + 1}/${count}`;
      assert.deepEqual(args.slice(0, 2), ["--shard", share]);
      assert.equal(args[args.indexOf("--report") + 1], `/data/reports/task-${index + 1}-of-${count}.json`);
      assert.deepEqual(args.slice(-3), ["/data/recordings", "-o", "/data/rendered"]);
      assert.ok(args.includes("--target") && args.includes("podcast"), "RENDER_OPTIONS reach the renderer");
    }
  } finally {
    rmSync(bin, { recursive: true, force: true });
  }
});
